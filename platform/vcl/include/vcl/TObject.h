// The root of every VCL class: a virtual destructor, so that an owner can free what it holds
// through a base pointer, and the class's name as the form-description system knows it.
#pragma once

#include <string>

class TMetaClass;

class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject();

  // Runs just before an owner or FreeAndNil deletes the object, while every derived part still
  // lives (forms raise OnDestroy here). Deleting an object directly skips it.
  virtual void BeforeDestruction() {}
  // Runs once a factory (TApplication::CreateForm, NewForm, the form-description reader) has
  // constructed the object, when its dynamic class is complete: forms read their description and
  // raise OnCreate here.
  virtual void AfterConstruction() {}

  // The published-property table of this class (see vcl/TypInfo.h). Every class that is read from
  // or written to a form description declares its own static ClassInfo(); one that does not
  // shares its parent's table and cannot be streamed under its own name.
  static const TMetaClass& ClassInfo();

  // The registered class name of the object's dynamic type ("TPanel"), or the C++ type name when
  // that type never registered.
  std::string ClassName() const;
};

// The base of objects that have published properties but no owner (TFont, TStrings).
class TPersistent : public TObject {
 public:
  static const TMetaClass& ClassInfo();
};

// Runs BeforeDestruction, deletes the object and sets the pointer to null; null is ignored.
template <typename T>
void FreeAndNil(T*& Object) {
  T* Doomed = Object;
  Object = nullptr;
  if (Doomed != nullptr) {
    Doomed->BeforeDestruction();
    delete Doomed;
  }
}
