// Form descriptions with components of the test's own: enumerations, sets, integers, strings,
// events and references published from outside the VCL, as a component layer above it does.
#include <vcl/Classes.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// The order has to match the names listed in TGadget::ClassInfo(), since a name stands for the
// value at its position: ttHigh is 2, the third name.
enum TTone { ttLow, ttMid, ttHigh };
enum TWire { twRed, twGreen, twBlue, twBlack };
using TWires = TSet<TWire>;
using TChirpEvent = std::function<void(void* Buffer, WORD Length)>;

// A component with one property of each kind that the class table can publish. Several initial
// values differ from the table's defaults on purpose, which lets the tests tell a value the reader
// set from one the constructor left.
class TGadget : public TComponent {
 public:
  explicit TGadget(TComponent* AOwner) : TComponent(AOwner) { ClassInfo(); }
  static const TMetaClass& ClassInfo();

  TTone Tone() const { return FTone; }
  void SetTone(TTone Value) { FTone = Value; }
  TWires Wires() const { return FWires; }
  void SetWires(TWires Value) { FWires = Value; }
  WORD Limit() const { return FLimit; }
  void SetLimit(WORD Value) { FLimit = Value; }
  int Offset() const { return FOffset; }
  void SetOffset(int Value) { FOffset = Value; }
  const std::string& Label() const { return FLabel; }
  void SetLabel(std::string Value) { FLabel = std::move(Value); }
  bool Active() const { return FActive; }
  void SetActive(bool Value) { FActive = Value; }
  TChirpEvent OnChirp() const { return FOnChirp; }
  void SetOnChirp(TChirpEvent Value) { FOnChirp = std::move(Value); }
  TNotifyEvent OnPing() const { return FOnPing; }
  void SetOnPing(TNotifyEvent Value) { FOnPing = std::move(Value); }
  TGadget* Partner() const { return FPartner; }
  void SetPartner(TGadget* Value) { FPartner = Value; }
  // Returns a reference and has no setter: the list is changed in place, and the text reaches into
  // it with "Notes.Strings".
  TStringList& Notes() { return FNotes; }

  // Gadgets nest inside gadgets, as controls inside their parents.
  bool HasParent() const override { return FParent != nullptr; }
  TComponent* GetParentComponent() const override { return FParent; }
  // Anything but a gadget, the bench included, becomes a null parent. A gadget directly under the
  // root therefore reports no parent, while Gadget2 inside Gadget1 reports Gadget1.
  void SetParentComponent(TComponent* Value) override { FParent = dynamic_cast<TGadget*>(Value); }
  void GetChildren(const std::function<void(TComponent*)>& Proc,
                   const TComponent* Root) const override {
    // The root owns components at every depth, so the children are picked from its list by their
    // parent, in creation order. For kDescription the bench owns three components, and Gadget1
    // passes on only Gadget2.
    for (int I = 0; I < Root->ComponentCount(); ++I) {
      if (Root->Components(I)->GetParentComponent() == this) {
        Proc(Root->Components(I));
      }
    }
  }
  void Loaded() override {
    TComponent::Loaded();
    ++LoadedCalls;
  }

  // Lets a test see that Loaded() ran exactly once for a component that was read.
  int LoadedCalls = 0;

 private:
  TTone FTone = ttMid;
  // Starts empty while the table's default is [twRed, twBlack], so an empty set is written out as
  // "Wires = []".
  TWires FWires;
  WORD FLimit = 0;  // the table default is 100: a read gadget differs from a new one
  // The table names no default for this one, and a 0 is written: Gadget2 comes out with "Offset =
  // 0".
  int FOffset = 0;
  std::string FLabel;
  bool FActive = true;
  TChirpEvent FOnChirp;
  TNotifyEvent FOnPing;
  // Neither this pointer nor the parent below owns its target; the root frees the gadgets.
  TGadget* FPartner = nullptr;
  TGadget* FParent = nullptr;
  TStringList FNotes;
};

const TMetaClass& TGadget::ClassInfo() {
  // Built and registered once, on the first call. The order of the entries is also the order in
  // which the properties are written, and the last argument of an entry, where there is one, is
  // the default that writing leaves out. An empty Label, a null Partner and an unset event are
  // left out as well, as Gadget2 shows in the expected text below.
  static const TMetaClass& Info =
      TClassBuilder<TGadget, TComponent>("TGadget")
          .Enumeration("Tone", &TGadget::Tone, &TGadget::SetTone, {"ttLow", "ttMid", "ttHigh"},
                       ttMid)
          .Set("Wires", &TGadget::Wires, &TGadget::SetWires,
               {"twRed", "twGreen", "twBlue", "twBlack"}, TWires{twRed, twBlack})
          .Integer("Limit", &TGadget::Limit, &TGadget::SetLimit, 100)
          .Integer("Offset", &TGadget::Offset, &TGadget::SetOffset)
          .String("Label", &TGadget::Label, &TGadget::SetLabel)
          .Boolean("Active", &TGadget::Active, &TGadget::SetActive, true)
          .Component("Partner", &TGadget::Partner, &TGadget::SetPartner)
          .Object("Notes", &TGadget::Notes)
          .Event("OnChirp", &TGadget::OnChirp, &TGadget::SetOnChirp)
          .Event("OnPing", &TGadget::OnPing, &TGadget::SetOnPing)
          .Register();
  return Info;
}

// The root of the descriptions. Reading stores each component in the published field of the same
// name and looks up event handlers among the published methods, so a name missing from the table
// cannot be used as a handler.
class TBench : public TComponent {
 public:
  explicit TBench(TComponent* AOwner) : TComponent(AOwner) { ClassInfo(); }
  static const TMetaClass& ClassInfo();

  void Gadget1Chirp(void* Buffer, WORD Length) {
    // The length bounds the text, so the buffer needs no terminating zero and may hold zeros.
    Chirps.push_back(std::string(static_cast<const char*>(Buffer), Length));
  }
  void PingHandler(TObject* Sender) { Pings.push_back(Sender); }
  // Published although its signature fits neither event of TGadget. The MethodOfTheWrongShape row
  // needs a handler that is found by name and still refused.
  void Unfitting(TObject* Sender, int Extra) { (void)Sender, (void)Extra; }

  TGadget* Gadget1 = nullptr;
  TGadget* Gadget2 = nullptr;
  TComponent* Plain = nullptr;
  std::vector<std::string> Chirps;
  std::vector<TObject*> Pings;
};

const TMetaClass& TBench::ClassInfo() {
  // The type of a field limits what it takes: Gadget1 accepts a TGadget, and a plain TComponent of
  // that name is an error. Names of components without a field, such as G in the rows below, are
  // allowed.
  static const TMetaClass& Info = TClassBuilder<TBench, TComponent>("TBench")
                                      .Field("Gadget1", &TBench::Gadget1)
                                      .Field("Gadget2", &TBench::Gadget2)
                                      .Field("Plain", &TBench::Plain)
                                      .Method("Gadget1Chirp", &TBench::Gadget1Chirp)
                                      .Method("PingHandler", &TBench::PingHandler)
                                      .Method("Unfitting", &TBench::Unfitting)
                                      .Register();
  return Info;
}

// Packs the awkward cases into one text. Label joins a doubled quote, two character codes and a
// continuation after '+' into "it's\r\nhere and there". Partner names a gadget that comes later
// and is nested inside the one referring to it. Limit is given its table default, which the
// constructor does not set, and the second string of Notes is empty.
const char* const kDescription =
    "object Bench1: TBench\n"
    "  Tag = 7\n"
    "  object Gadget1: TGadget\n"
    "    Tone = ttHigh\n"
    "    Wires = [twRed, twBlue]\n"
    "    Limit = 100\n"
    "    Offset = -11\n"
    "    Label = 'it''s'#13#10'here' +\n"
    "      ' and there'\n"
    "    Active = False\n"
    "    Partner = Gadget2\n"
    "    Notes.Strings = (\n"
    "      'one'\n"
    "      '')\n"
    "    OnChirp = Gadget1Chirp\n"
    "    OnPing = PingHandler\n"
    "    object Gadget2: TGadget\n"
    "      Wires = []\n"
    "      OnPing = PingHandler\n"
    "    end\n"
    "  end\n"
    "  object Plain: TComponent\n"
    "  end\n"
    "end\n";

TEST(FormDescription, ReadingAppliesWhatTheTextHoldsAndFillsTheFields) {
  TBench Bench(nullptr);
  ReadComponentText(Bench, kDescription);
  EXPECT_EQ(Bench.Name(), "Bench1");
  EXPECT_EQ(Bench.Tag(), 7);
  // These must stop the test on failure, because the pointers are dereferenced from here on.
  ASSERT_NE(Bench.Gadget1, nullptr);
  ASSERT_NE(Bench.Gadget2, nullptr);
  ASSERT_NE(Bench.Plain, nullptr);
  EXPECT_EQ(Bench.ComponentCount(), 3) << "all owned by the root";
  EXPECT_EQ(Bench.Components(0), Bench.Gadget1) << "in creation order";
  EXPECT_EQ(Bench.Components(1), Bench.Gadget2);

  const TGadget& G = *Bench.Gadget1;
  EXPECT_EQ(G.Tone(), ttHigh);
  EXPECT_EQ(G.Wires(), (TWires{twRed, twBlue}));
  EXPECT_EQ(G.Limit(), 100);
  EXPECT_EQ(G.Offset(), -11);
  EXPECT_EQ(G.Label(), "it's\r\nhere and there");
  EXPECT_FALSE(G.Active());
  EXPECT_EQ(G.Partner(), Bench.Gadget2) << "a reference to a component read later";
  EXPECT_EQ(Bench.Gadget2->GetParentComponent(), Bench.Gadget1);
  EXPECT_EQ(Bench.Gadget1->Notes().Count(), 2);

  // What the text leaves out keeps the constructor's value.
  EXPECT_EQ(Bench.Gadget2->Tone(), ttMid);
  // Reading does not apply the table's default of 100 to a property the text leaves out.
  EXPECT_EQ(Bench.Gadget2->Limit(), 0);
  EXPECT_TRUE(Bench.Gadget2->Wires().Empty());
  EXPECT_EQ(Bench.Gadget2->LoadedCalls, 1);
  EXPECT_FALSE(Bench.Gadget2->ComponentState().Contains(csLoading));
  EXPECT_FALSE(Bench.Gadget2->ComponentState().Contains(csReading));

  // Events call the root's published methods.
  char Bytes[] = "abc";
  // The handler found by name is bound to this bench, so calling it through the gadget adds to the
  // bench's own list.
  G.OnChirp()(Bytes, 3);
  EXPECT_EQ(Bench.Chirps, std::vector<std::string>{"abc"});
  Bench.Gadget2->OnPing()(Bench.Gadget2);
  EXPECT_EQ(Bench.Pings, std::vector<TObject*>{Bench.Gadget2});
}

TEST(FormDescription, WritingLeavesOutDefaultsAndTheRoundTripKeepsTheRest) {
  TBench Bench(nullptr);
  ReadComponentText(Bench, kDescription);
  const std::string Written = WriteComponentText(Bench);
  // Differs from kDescription in three ways: Limit = 100 is gone because it equals the default,
  // Label is joined into one piece, and Gadget2 gains the Limit and Offset lines that its text
  // never had.
  const std::string Expected =
      "object Bench1: TBench\n"
      "  Tag = 7\n"
      "  object Gadget1: TGadget\n"
      "    Tone = ttHigh\n"
      "    Wires = [twRed, twBlue]\n"
      "    Offset = -11\n"
      "    Label = 'it''s'#13#10'here and there'\n"
      "    Active = False\n"
      "    Partner = Gadget2\n"
      "    Notes.Strings = (\n"
      "      'one'\n"
      "      '')\n"
      "    OnChirp = Gadget1Chirp\n"
      "    OnPing = PingHandler\n"
      "    object Gadget2: TGadget\n"
      "      Wires = []\n"
      "      Limit = 0\n"
      "      Offset = 0\n"
      "      OnPing = PingHandler\n"
      "    end\n"
      "  end\n"
      "  object Plain: TComponent\n"
      "  end\n"
      "end\n";
  EXPECT_EQ(Written, Expected);

  // Limit 100 equals its table default, so it was left out, and a gadget read back from the
  // text has the constructor's 0, which differs from the default and is written from then on.
  TBench Again(nullptr);
  ReadComponentText(Again, Written);
  EXPECT_EQ(Again.Gadget1->Limit(), 0);
  std::string ExpectedAgain = Expected;
  // Only Gadget1 has this offset, so the search finds the right object. Limit goes in front of it
  // because the table lists Limit before Offset.
  ExpectedAgain.insert(ExpectedAgain.find("    Offset = -11"), "    Limit = 0\n");
  EXPECT_EQ(WriteComponentText(Again), ExpectedAgain);
}

TEST(FormDescription, AHandlerAssignedInCodeIsNotWritten) {
  TBench Bench(nullptr);
  auto* Gadget = new TGadget(&Bench);
  Gadget->SetName("Loose");
  // A lambda has no published name that a description could refer to, so there is nothing to write
  // for it.
  Gadget->SetOnPing([](TObject*) {});
  EXPECT_EQ(WriteComponentText(Bench).find("OnPing"), std::string::npos);
}

// A caller can tell a description naming a class nobody registered from one that is malformed.
TEST(FormDescription, AnUnknownClassRaisesClassNotFound) {
  TBench Bench(nullptr);
  EXPECT_THROW(
      ReadComponentText(Bench, "object Bench1: TBench\n  object X: TNoSuchThing\n  end\nend\n",
                        "Bench.dfm"),
      EClassNotFound);
  // EClassNotFound is itself an EReadError, so expecting the base class would not tell the two
  // apart. The exception is caught by its base and the cast then has to fail.
  try {
    ReadComponentText(Bench, "object Bench1: TBench\n  Tag = 'x'\nend\n", "Bench.dfm");
    FAIL() << "no exception";
  } catch (const EReadError& E) {
    EXPECT_EQ(dynamic_cast<const EClassNotFound*>(&E), nullptr) << E.Message();
  }
}

// Delphi's rule: keywords, class, property, member, method, component and field names compare
// without case, both in the reader and in the value rules of the class tables.
struct TCaseRow {
  // Also becomes the last part of the test's name, so it must be unique among the rows and hold
  // only letters, digits or underscores.
  const char* Case;
  const char* Body;  // inside "object Bench1: TBench ... end"
  std::function<bool(const TBench&)> Holds;
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the row; without it the
// struct would be printed as raw bytes.
void PrintTo(const TCaseRow& Row, std::ostream* Out) {
  *Out << Row.Case;
}

class FormDescriptionNames : public ::testing::TestWithParam<TCaseRow> {};

TEST_P(FormDescriptionNames, CompareWithoutCase) {
  TBench Bench(nullptr);
  // Adds the 'end' of the root only, so a body has to close every object it opens.
  const std::string Text = std::string("object Bench1: TBench\n") + GetParam().Body + "end\n";
  ASSERT_NO_THROW(ReadComponentText(Bench, Text, "Bench.dfm")) << Text;
  EXPECT_TRUE(GetParam().Holds(Bench)) << Text;
}

// Each row changes the case of one kind of name and leaves the rest as declared, so a failing row
// points at the comparison that went wrong. The conditions test the field for null before they use
// it, because a name that was not matched would leave it unset.
INSTANTIATE_TEST_SUITE_P(
    Rows, FormDescriptionNames,
    ::testing::Values(
        TCaseRow{"Keywords", "  OBJECT Gadget1: TGadget\n  End\n",
                 [](const TBench& B) { return B.Gadget1 != nullptr; }},
        TCaseRow{"ClassName", "  object Gadget1: tGADGET\n  end\n",
                 [](const TBench& B) { return B.Gadget1 != nullptr; }},
        TCaseRow{"FieldName", "  object GADGET1: TGadget\n  end\n",
                 [](const TBench& B) { return B.Gadget1 != nullptr; }},
        TCaseRow{"PropertyName", "  object Gadget1: TGadget\n    oFFSET = 5\n  end\n",
                 [](const TBench& B) { return B.Gadget1 != nullptr && B.Gadget1->Offset() == 5; }},
        TCaseRow{
            "EnumerationMember", "  object Gadget1: TGadget\n    Tone = TTHIGH\n  end\n",
            [](const TBench& B) { return B.Gadget1 != nullptr && B.Gadget1->Tone() == ttHigh; }},
        TCaseRow{"SetMember", "  object Gadget1: TGadget\n    Wires = [twblue]\n  end\n",
                 [](const TBench& B) {
                   return B.Gadget1 != nullptr && B.Gadget1->Wires() == TWires{twBlue};
                 }},
        TCaseRow{"Boolean", "  object Gadget1: TGadget\n    Active = fALSE\n  end\n",
                 [](const TBench& B) { return B.Gadget1 != nullptr && !B.Gadget1->Active(); }},
        TCaseRow{"MethodName", "  object Gadget1: TGadget\n    OnPing = pinghandler\n  end\n",
                 [](const TBench& B) {
                   // Two std::function objects cannot be compared, so the check is only that some
                   // handler was assigned.
                   return B.Gadget1 != nullptr && static_cast<bool>(B.Gadget1->OnPing());
                 }},
        TCaseRow{"ComponentReference",
                 "  object Gadget1: TGadget\n    Partner = gadget2\n  end\n"
                 "  object Gadget2: TGadget\n  end\n",
                 [](const TBench& B) {
                   // The reference comes before the gadget it names, so it can be resolved only
                   // after that gadget has been read.
                   return B.Gadget1 != nullptr && B.Gadget1->Partner() == B.Gadget2;
                 }}),
    [](const auto& Info) { return std::string(Info.param.Case); });

struct TBadRow {
  const char* Case;
  const char* Text;
  // Rows may leave out the "Bench.dfm" in front, since the message is searched for this part and
  // not compared as a whole.
  const char* Expected;  // a part of the message, which starts with the line
};

void PrintTo(const TBadRow& Row, std::ostream* Out) {
  *Out << Row.Case;
}

class FormDescriptionErrors : public ::testing::TestWithParam<TBadRow> {};

TEST_P(FormDescriptionErrors, FailWithAnExceptionThatNamesTheLine) {
  TBench Bench(nullptr);
  try {
    ReadComponentText(Bench, GetParam().Text, "Bench.dfm");
    FAIL() << "no exception";
  } catch (const EReadError& E) {
    // Only EReadError and what derives from it is caught; an exception of another type fails the
    // test.
    EXPECT_NE(E.Message().find(GetParam().Expected), std::string::npos) << E.Message();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FormDescriptionErrors,
    ::testing::Values(
        TBadRow{"UnknownClass", "object Bench1: TBench\n  object X: TNoSuchThing\n  end\nend\n",
                "Bench.dfm line 2: unknown class TNoSuchThing"},
        TBadRow{"UnknownProperty",
                "object Bench1: TBench\n  object G: TGadget\n\n    Colour = 3\n  end\nend\n",
                "Bench.dfm line 4: unknown property Colour"},
        TBadRow{"UnknownSubProperty",
                "object Bench1: TBench\n  object G: TGadget\n    Notes.Lines = ()\n  end\nend\n",
                "line 3: unknown property Notes.Lines"},
        TBadRow{"BadEnumMember",
                "object Bench1: TBench\n  object G: TGadget\n    Tone = ttLoud\n  end\nend\n",
                "line 3: bad value for property Tone"},
        TBadRow{
            "BadSetMember",
            "object Bench1: TBench\n  object G: TGadget\n    Wires = [twRed, twPink]\n  end\nend\n",
            "line 3: bad value for property Wires"},
        TBadRow{"IntegerOutOfRange",
                "object Bench1: TBench\n  object G: TGadget\n    Limit = 65536\n  end\nend\n",
                "line 3: bad value for property Limit"},
        TBadRow{"NegativeIntoUnsigned",
                "object Bench1: TBench\n  object G: TGadget\n    Limit = -1\n  end\nend\n",
                "line 3: bad value for property Limit"},
        TBadRow{"StringForInteger",
                "object Bench1: TBench\n  object G: TGadget\n    Limit = 'ten'\n  end\nend\n",
                "line 3: bad value for property Limit"},
        TBadRow{"UnterminatedObject", "object Bench1: TBench\n  object G: TGadget\n    Limit = 5\n",
                "line 2: object G has no 'end'"},
        TBadRow{"UnterminatedRoot", "object Bench1: TBench\n  Tag = 1\n",
                "line 1: object Bench1 has no 'end'"},
        TBadRow{"UnterminatedString",
                "object Bench1: TBench\n  object G: TGadget\n    Label = 'open\n  end\nend\n",
                "line 3: unterminated string"},
        TBadRow{"MissingMethod",
                "object Bench1: TBench\n  object G: TGadget\n    OnPing = Nowhere\n  end\nend\n",
                "line 3: no published method Nowhere"},
        TBadRow{"MethodOfTheWrongShape",
                "object Bench1: TBench\n  object G: TGadget\n    OnPing = Unfitting\n  end\nend\n",
                "line 3: bad value for property OnPing"},
        TBadRow{"ReferenceToNothing",
                "object Bench1: TBench\n  object G: TGadget\n    Partner = Ghost\n  end\nend\n",
                "line 3: bad value for property Partner"},
        TBadRow{"FieldOfAnotherClass",
                "object Bench1: TBench\n  object Gadget1: TComponent\n  end\nend\n",
                "line 2: field Gadget1 cannot hold a TComponent"},
        TBadRow{
            "DuplicateName",
            "object Bench1: TBench\n  object G: TGadget\n  end\n  object G: TGadget\n  end\nend\n",
            "line 4: A component named G already exists"},
        TBadRow{"WrongRootClass", "object Bench1: TGadget\nend\n",
                "line 1: the description is for TGadget, not for TBench"},
        TBadRow{"NoEquals", "object Bench1: TBench\n  object G: TGadget\n    Limit 5\n  end\nend\n",
                "line 3: expected '='"},
        TBadRow{"TextAfterTheEnd", "object Bench1: TBench\nend\nend\n", "line 3: text after"},
        TBadRow{"BinaryData", "object Bench1: TBench\n  Tag = {00FF}\nend\n",
                "line 2: binary property data is not supported"}),
    [](const auto& Info) { return std::string(Info.param.Case); });

}  // namespace
