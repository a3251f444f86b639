/*
 * Registers the two root classes and finds an object's class name from its run-time type.
 */
#include <vcl/TObject.h>

#include <vcl/TypInfo.h>

#include <typeinfo>

TObject::~TObject() = default;

const TMetaClass& TObject::ClassInfo() {
  static const TMetaClass& Info = TClassBuilder<TObject, void>("TObject").Register();
  return Info;
}

std::string TObject::ClassName() const {
  const TMetaClass* Meta = FindClassOf(typeid(*this));
  // An unregistered class falls back on the C++ type name, whose spelling differs between
  // compilers.
  return Meta != nullptr ? Meta->ClassName() : std::string(typeid(*this).name());
}

const TMetaClass& TPersistent::ClassInfo() {
  static const TMetaClass& Info = TClassBuilder<TPersistent, TObject>("TPersistent").Register();
  return Info;
}
