/*
 * Checks the ownership rules of TComponent: the order in which an owner frees its components, how
 * its list shrinks, how names are checked and found, and how the design state spreads. TTracked
 * writes its label into a log shared by one test when it is destroyed, which makes the order of
 * freeing visible. The other tests use plain components, which their stack-allocated owner frees
 * at the end of the test.
 */
#include <vcl/Classes.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records the order in which components are freed.
class TTracked : public TComponent {
 public:
  TTracked(TComponent* AOwner, std::string Label, std::vector<std::string>& Log)
      : TComponent(AOwner), FLabel(std::move(Label)), FLog(Log) {}
  ~TTracked() override { FLog.push_back(FLabel); }

 private:
  std::string FLabel;
  // Held by reference, so the log must be declared before any tracked object on the stack and
  // outlive it.
  std::vector<std::string>& FLog;
};

TEST(Component, AnOwnerFreesWhatItOwnsInReverseOrderOfCreation) {
  std::vector<std::string> Log;
  auto* Owner = new TTracked(nullptr, "owner", Log);
  new TTracked(Owner, "first", Log);
  auto* Second = new TTracked(Owner, "second", Log);
  new TTracked(Second, "grandchild", Log);
  new TTracked(Owner, "third", Log);
  // The grandchild belongs to "second" and is not counted here.
  EXPECT_EQ(Owner->ComponentCount(), 3);
  FreeAndNil(Owner);
  // Each destructor's own body runs before its base frees what it owns.
  EXPECT_EQ(Log, (std::vector<std::string>{"owner", "third", "second", "grandchild", "first"}));
}

TEST(Component, AComponentFreedOnItsOwnLeavesItsOwnersList) {
  std::vector<std::string> Log;
  TTracked Owner(nullptr, "owner", Log);
  auto* Child = new TTracked(&Owner, "child", Log);
  auto* Other = new TTracked(&Owner, "other", Log);
  EXPECT_EQ(Child->Owner(), &Owner);
  FreeAndNil(Child);
  EXPECT_EQ(Child, nullptr);
  ASSERT_EQ(Owner.ComponentCount(), 1);
  EXPECT_EQ(Owner.Components(0), Other);
}

TEST(Component, NamesAreIdentifiersUniqueAmongTheOwnersComponents) {
  TComponent Owner(nullptr);
  auto* A = new TComponent(&Owner);
  auto* B = new TComponent(&Owner);
  A->SetName("Timer1");
  EXPECT_THROW(B->SetName("timer1"), Exception) << "names compare without case";
  EXPECT_THROW(B->SetName("1Timer"), Exception);
  EXPECT_THROW(B->SetName("Timer 2"), Exception);
  B->SetName("Timer2");
  EXPECT_EQ(Owner.FindComponent("TIMER2"), B);
  EXPECT_EQ(Owner.FindComponent("Timer3"), nullptr);
  // Two components of one owner may both be nameless. An empty name is neither a duplicate nor
  // something a search can find.
  A->SetName("");
  B->SetName("");
  EXPECT_EQ(Owner.FindComponent(""), nullptr);
}

TEST(Component, TheDesignStateIsTakenFromTheOwner) {
  TComponent Designer(nullptr);
  // Created before the state changes, to show that SetDesigning() reaches existing components,
  // while the later one takes the state over on creation.
  auto* Before = new TComponent(&Designer);
  Designer.SetDesigning(true);
  auto* After = new TComponent(&Designer);
  EXPECT_TRUE(Designer.ComponentState().Contains(csDesigning));
  EXPECT_TRUE(Before->ComponentState().Contains(csDesigning)) << "set on the owned ones too";
  EXPECT_TRUE(After->ComponentState().Contains(csDesigning));
  TComponent Plain(nullptr);
  EXPECT_FALSE(Plain.ComponentState().Contains(csDesigning));
  EXPECT_TRUE(Plain.ComponentState().Empty());
}

TEST(Component, ClassNameComesFromTheRegisteredTable) {
  TComponent Plain(nullptr);
  EXPECT_EQ(Plain.ClassName(), "TComponent");
  EXPECT_EQ(FindClass("tcomponent"), &TComponent::ClassInfo());
}

}  // namespace
