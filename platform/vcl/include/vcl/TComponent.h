// Components: objects with an owner, a name and a state. An owner frees the components it owns
// when it is freed, the last created first; a component freed on its own leaves its owner's
// list. Components are what form descriptions hold (vcl/FormDescription.h); each class publishes
// its properties through its static ClassInfo() (vcl/TypInfo.h).
//
// Components belong to the thread that created them (the main thread, for everything a form
// holds); nothing here is synchronised.
#pragma once

#include <vcl/TObject.h>
#include <vcl/TSet.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

using TNotifyEvent = std::function<void(TObject* Sender)>;

enum TComponentStateItem { csLoading, csReading, csWriting, csDestroying, csDesigning };
using TComponentState = TSet<TComponentStateItem>;

class TComponent : public TPersistent {
 public:
  // Inserts the new component into AOwner's list (AOwner may be null) and takes over its
  // design state.
  explicit TComponent(TComponent* AOwner);
  // Frees the owned components in reverse order of creation, then leaves the owner's list.
  ~TComponent() override;

  static const TMetaClass& ClassInfo();

  TComponent* Owner() const { return FOwner; }
  const std::string& Name() const { return FName; }
  // Names are identifiers, unique among the owner's components (case-insensitively, as in
  // Delphi); an empty name is allowed any number of times. A bad or duplicate name raises
  // Exception.
  void SetName(std::string Value);
  int Tag() const { return FTag; }
  void SetTag(int Value) { FTag = Value; }

  const TComponentState& ComponentState() const { return FComponentState; }

  int ComponentCount() const { return static_cast<int>(FComponents.size()); }
  TComponent* Components(int Index) const;
  // Case-insensitive; null when there is none.
  TComponent* FindComponent(std::string_view AName) const;

  // Puts the component, and the components it owns, in or out of the design state (a form
  // designer's state; a component in it skips its run-time resources).
  void SetDesigning(bool Value);

  // ---- For the form-description reader and writer --------------------------------------------
  // The enclosing object a description nests this one in (a control's parent). A component
  // without one is nested directly in the root.
  virtual bool HasParent() const { return false; }
  virtual TComponent* GetParentComponent() const { return nullptr; }
  virtual void SetParentComponent(TComponent* Value);
  // The components a description nests inside this one, in creation order. The root lists the
  // components it owns that have no parent, and those whose parent it is.
  virtual void GetChildren(const std::function<void(TComponent* Child)>& Proc,
                           const TComponent* Root) const;
  // Called once the whole description has been read into the root, on every component read.
  virtual void Loaded();

  // The reader's and writer's access to the state flags.
  void SetState(TComponentStateItem Item, bool On);

 private:
  void Insert(TComponent* Component);
  void Remove(TComponent* Component);

  TComponent* FOwner = nullptr;
  std::string FName;
  int FTag = 0;
  TComponentState FComponentState;
  std::vector<TComponent*> FComponents;  // owned, in creation order
};
