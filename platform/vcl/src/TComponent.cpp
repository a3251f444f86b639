/*
 * Keeps the ownership tree of components: Insert and Remove change an owner's list together with
 * the member's FOwner, and deleting an owner deletes what it owns. SetName checks a new name
 * against the owner's list through FindComponent, which compares without case. The csDesigning
 * flag is kept on each component, taken from the owner at construction and passed down by
 * SetDesigning.
 */
#include <vcl/TComponent.h>

#include <vcl/Exception.h>
#include <vcl/TypInfo.h>

#include <algorithm>
#include <cctype>

namespace {

using vcl::detail::SameName;

bool IsIdentifier(std::string_view Name) {
  if (Name.empty() || std::isdigit(static_cast<unsigned char>(Name.front())) != 0) {
    return false;
  }
  return std::all_of(Name.begin(), Name.end(), [](char Ch) {
    return std::isalnum(static_cast<unsigned char>(Ch)) != 0 || Ch == '_';
  });
}

}  // namespace

TComponent::TComponent(TComponent* AOwner) {
  // The static inside ClassInfo registers the class on the first call, so constructing a component
  // is enough to have TComponent registered.
  ClassInfo();
  if (AOwner != nullptr) {
    AOwner->Insert(this);
    if (AOwner->FComponentState.Contains(csDesigning)) {
      FComponentState.Include(csDesigning);
    }
  }
}

TComponent::~TComponent() {
  FComponentState.Include(csDestroying);
  // Each owned component leaves the list as it is deleted, so always take the last one.
  while (!FComponents.empty()) {
    TComponent* Last = FComponents.back();
    // Runs while the derived object is still whole, which is when a TForm raises OnDestroy; inside
    // delete the derived members go first.
    Last->BeforeDestruction();
    delete Last;
  }
  if (FOwner != nullptr) {
    FOwner->Remove(this);
  }
}

const TMetaClass& TComponent::ClassInfo() {
  static const TMetaClass& Info = TClassBuilder<TComponent, TPersistent>("TComponent")
                                      .Integer("Tag", &TComponent::Tag, &TComponent::SetTag, 0)
                                      .Register();
  return Info;
}

void TComponent::SetName(std::string Value) {
  if (Value == FName) {
    return;
  }
  // An empty name skips both checks, so siblings may be nameless together; FindComponent finds
  // none of them.
  if (!Value.empty()) {
    if (!IsIdentifier(Value)) {
      throw Exception("'" + Value + "' is not a valid component name");
    }
    if (FOwner != nullptr) {
      TComponent* Other = FOwner->FindComponent(Value);
      // Changing only the case, as from edit1 to Edit1, finds this component itself and must be
      // let through.
      if (Other != nullptr && Other != this) {
        throw Exception("A component named " + Value + " already exists");
      }
    }
  }
  FName = std::move(Value);
}

TComponent* TComponent::Components(int Index) const {
  if (Index < 0 || Index >= ComponentCount()) {
    throw Exception("List index out of bounds (" + std::to_string(Index) + ")");
  }
  return FComponents[static_cast<std::size_t>(Index)];
}

TComponent* TComponent::FindComponent(std::string_view AName) const {
  if (AName.empty()) {
    return nullptr;
  }
  for (TComponent* Component : FComponents) {
    if (SameName(Component->FName, AName)) {
      return Component;
    }
  }
  return nullptr;
}

void TComponent::SetDesigning(bool Value) {
  SetState(csDesigning, Value);
  for (TComponent* Component : FComponents) {
    Component->SetDesigning(Value);
  }
}

void TComponent::SetParentComponent(TComponent*) {}

void TComponent::GetChildren(const std::function<void(TComponent* Child)>& Proc,
                             const TComponent* Root) const {
  if (Root != this) {
    return;
  }
  for (TComponent* Component : FComponents) {
    TComponent* Parent = Component->GetParentComponent();
    // A component whose parent is another control is skipped here, since that parent reports it.
    if (!Component->HasParent() || Parent == nullptr || Parent == this) {
      Proc(Component);
    }
  }
}

void TComponent::Loaded() {
  FComponentState.Exclude(csLoading);
}

void TComponent::SetState(TComponentStateItem Item, bool On) {
  if (On) {
    FComponentState.Include(Item);
  } else {
    FComponentState.Exclude(Item);
  }
}

void TComponent::Insert(TComponent* Component) {
  FComponents.push_back(Component);
  Component->FOwner = this;
}

void TComponent::Remove(TComponent* Component) {
  auto Found = std::find(FComponents.begin(), FComponents.end(), Component);
  if (Found != FComponents.end()) {
    FComponents.erase(Found);
  }
  Component->FOwner = nullptr;
}
