// The memo's line model: what Lines shows, as the probe reads it.
#include <vcl/Forms.h>
#include <vcl/qt/NativeControl.h>
#include <vcl/StdCtrls.h>

#include <QFontMetrics>
#include <QWidget>

#include <gtest/gtest.h>

#include "support/QtTestSupport.h"

#include <string>
#include <vector>

namespace {

// Checks how a memo turns its text into lines: where lines end, how long ones wrap, and how Add
// and typing change the text. The fixture builds a fresh form and memo for each test; a test then
// writes through SetText, Lines().Add or TypeChar and reads back through Text and AllLines.
// Wrapped parts count as lines, so the memo's width and font affect the results as well as the
// text. The platform is chosen here, during static initialisation, before a test can create a
// form.
const bool kOffscreen = vcl_test::UseOffscreenPlatform();

class MemoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kOffscreen);
    Form = NewForm<TForm>(nullptr);
    Memo = new TMemo(Form);  // owned by the form
    Memo->SetParent(Form);
    Memo->SetBounds(0, 32, 469, 265);
  }
  void TearDown() override { FreeAndNil(Form); }

  // Reads the lines one by one through the memo's own index, so wrapped parts come out as separate
  // entries.
  std::vector<std::string> AllLines() const {
    std::vector<std::string> Lines;
    for (int I = 0; I < Memo->Lines().Count(); ++I) {
      Lines.push_back(Memo->Lines()[I]);
    }
    return Lines;
  }
  // Measures in the memo's own font. Trailing blanks are left out because a part keeps the blank
  // it breaks after, and that blank may hang past the wrap width.
  int PixelWidth(const std::string& Text) const {
    std::string Trimmed = Text;
    while (!Trimmed.empty() && Trimmed.back() == ' ') {
      Trimmed.pop_back();
    }
    return QFontMetrics(Memo->Widget()->font()).horizontalAdvance(QString::fromLatin1(Trimmed));
  }

  TForm* Form = nullptr;
  TMemo* Memo = nullptr;
};

struct TLinesRow {
  const char* Case;
  std::string Text;
  std::vector<std::string> Lines;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TLinesRow; failures then show the case name.
void PrintTo(const TLinesRow& Row, std::ostream* Out) {
  *Out << Row.Case;
}

class MemoLines : public MemoTest, public ::testing::WithParamInterface<TLinesRow> {};

TEST_P(MemoLines, OnlyCrLfEndsALine) {
  Memo->SetText(GetParam().Text);
  EXPECT_EQ(AllLines(), GetParam().Lines);
  EXPECT_EQ(Memo->Text(), GetParam().Text) << "bytes are kept as they are";
}

// Case becomes part of the test name, so it must be unique and hold only letters and digits. In
// the bare CR row, the first \r of "\r\r\n" stays in the line and only the second pairs with \n.
INSTANTIATE_TEST_SUITE_P(
    Rows, MemoLines,
    ::testing::Values(
        TLinesRow{"Empty", "", {}}, TLinesRow{"OneLineWithoutBreak", "ATI3", {"ATI3"}},
        TLinesRow{"OneLineWithBreak", "ATI3\r\n", {"ATI3"}},
        TLinesRow{"EmptyLinesCount", "\r\n\r\nOK\r\n", {"", "", "OK"}},
        TLinesRow{
            "BareCrAndLfStayInTheLine", "ATI3\r\r\nanswer\nmore\r\n", {"ATI3\r", "answer\nmore"}},
        TLinesRow{"LfCrIsNoBreak", "a\n\rb", {"a\n\rb"}},
        TLinesRow{"EightBitBytesAreKept", "\x80\xFF\xE9t\xE9\r\n", {"\x80\xFF\xE9t\xE9"}}),
    [](const auto& Info) { return std::string(Info.param.Case); });

TEST_F(MemoTest, TheWorkedExampleOfTheProbeReadsLinesOneAndSix) {
  Memo->Clear();
  Memo->Lines().Add("ATI3\r\r\nU.S. Robotics 56K\r\n\r\nOK\r\n");
  Memo->Lines().Add("ATH3\r\r\nOK-H3\r\n\r\nOK\r\n");
  EXPECT_EQ(Memo->Lines()[1], "U.S. Robotics 56K");
  EXPECT_EQ(Memo->Lines()[4], "") << "the break Add appended";
  EXPECT_EQ(Memo->Lines()[5], "ATH3\r");
  EXPECT_EQ(Memo->Lines()[6], "OK-H3");
  EXPECT_EQ(Memo->Lines()[9], "") << "and the break after the second block";
  EXPECT_EQ(Memo->Lines().Count(), 10);
}

TEST_F(MemoTest, AddAfterClearAppendsALineAndABreak) {
  Memo->SetText("old");
  Memo->Clear();
  EXPECT_EQ(Memo->Lines().Count(), 0);
  Memo->Lines().Add("one");
  EXPECT_EQ(Memo->Text(), "one\r\n");
  Memo->Lines().Add("two");
  EXPECT_EQ(Memo->Text(), "one\r\ntwo\r\n");
  EXPECT_EQ(AllLines(), (std::vector<std::string>{"one", "two"}));
}

TEST_F(MemoTest, AddAfterTypedTextStartsOnANewLine) {
  Memo->Clear();
  Memo->TypeChar('h');
  Memo->TypeChar('i');
  EXPECT_EQ(Memo->Text(), "hi");
  // The text does not end in a break, so Add puts one before "reply" as well as after it.
  Memo->Lines().Add("reply");
  EXPECT_EQ(Memo->Text(), "hi\r\nreply\r\n");
  EXPECT_EQ(AllLines(), (std::vector<std::string>{"hi", "reply"}));
}

TEST_F(MemoTest, AMissingLineReadsEmpty) {
  Memo->SetText("only\r\n");
  // The text has one line, index 0, so 1 is the first index past the end and -1 lies before the
  // start.
  for (int Index : {-1, 1, 2, 6, 1000}) {
    EXPECT_EQ(Memo->Lines()[Index], "") << Index;
  }
}

TEST_F(MemoTest, AtMost4096CharactersOfALineAreRead) {
  // With wrapping on, the 5000 characters would split into several parts and the limit would not
  // be met.
  Memo->SetWordWrap(false);
  const std::string Long(5000, 'x');
  Memo->SetText(Long + "\r\nnext\r\n");
  EXPECT_EQ(Memo->Lines().Count(), 2);
  EXPECT_EQ(Memo->Lines()[0], std::string(4096, 'x'));
  EXPECT_EQ(Memo->Lines()[1], "next");
}

TEST_F(MemoTest, WrappedPartsCountAsLinesAndFitTheClientWidth) {
  std::string Sentence;
  for (int I = 0; I < 40; ++I) {
    Sentence += "word" + std::to_string(I) + " ";
  }
  Sentence += "end";
  Memo->SetText("first\r\n" + Sentence + "\r\nlast\r\n");
  const std::vector<std::string> Lines = AllLines();
  ASSERT_GT(Lines.size(), 3u) << "the sentence is wider than the memo";
  EXPECT_EQ(Lines.front(), "first");
  EXPECT_EQ(Lines.back(), "last");
  std::string Joined;
  // Skips "first" and "last", leaving the parts of the sentence. The final part ends in "end", so
  // the check for a trailing blank leaves it out.
  for (std::size_t I = 1; I + 1 < Lines.size(); ++I) {
    EXPECT_LE(PixelWidth(Lines[I]), Memo->WrapWidth()) << Lines[I];
    if (I + 2 < Lines.size()) {
      EXPECT_EQ(Lines[I].back(), ' ') << "parts break after a blank: " << Lines[I];
    }
    Joined += Lines[I];
  }
  EXPECT_EQ(Joined, Sentence) << "the parts are the line, nothing lost or added";
}

TEST_F(MemoTest, AWordWiderThanTheMemoIsBrokenWithinIt) {
  Memo->SetBounds(0, 0, 60, 100);
  const std::string Word(80, 'W');
  Memo->SetText(Word);
  const std::vector<std::string> Lines = AllLines();
  ASSERT_GT(Lines.size(), 1u);
  std::string Joined;
  for (const std::string& Part : Lines) {
    EXPECT_LE(PixelWidth(Part), Memo->WrapWidth());
    Joined += Part;
  }
  EXPECT_EQ(Joined, Word);
}

TEST_F(MemoTest, ANarrowerMemoWrapsIntoMoreLinesAndWordWrapOffKeepsOne) {
  const std::string Text = "The quick brown fox jumps over the lazy dog again and again and again";
  Memo->SetText(Text);
  const int Wide = Memo->Lines().Count();
  // The text is not set again: the new width alone must make the memo wrap afresh.
  Memo->SetWidth(120);
  const int Narrow = Memo->Lines().Count();
  EXPECT_GT(Narrow, Wide);
  Memo->SetWordWrap(false);
  EXPECT_EQ(Memo->Lines().Count(), 1);
  EXPECT_EQ(Memo->Lines()[0], Text);
}

TEST_F(MemoTest, TypingGoesThroughOnKeyPressFirst) {
  std::string Seen;
  // Key is passed by reference: 'a' is replaced by 'b' and 'x' is dropped by setting 0. Seen
  // records each key before the change, hence "axc\r" there but "bc\r\n" in the text.
  Memo->SetOnKeyPress([&](TObject* Sender, char& Key) {
    EXPECT_EQ(Sender, Memo);
    Seen += Key;
    if (Key == 'a') {
      Key = 'b';
    } else if (Key == 'x') {
      Key = 0;
    }
  });
  for (char Key : std::string("axc\r")) {
    Memo->TypeChar(Key);
  }
  EXPECT_EQ(Seen, "axc\r");
  EXPECT_EQ(Memo->Text(), "bc\r\n");
  Memo->TypeChar('\b');
  EXPECT_EQ(Memo->Text(), "bc") << "Backspace takes the whole line break";
  Memo->SetSelStart(1);
  Memo->TypeChar('!');
  EXPECT_EQ(Memo->Text(), "b!c") << "typed at the caret";
}

}  // namespace

namespace {

TEST_F(MemoTest, AddingBlockByBlockGivesTheLinesOfTheWholeText) {
  std::string Block;
  for (int I = 0; I < 30; ++I) {
    // Breaks follow 0, 7, 14, 21 and 28, so a block with its number makes at least six lines;
    // twenty blocks and the typed "k" give at least 121.
    Block += "reply " + std::to_string(I) + (I % 7 == 0 ? "\r\n" : " ");
  }
  Memo->Clear();
  Memo->TypeChar('k');  // typed text first: the first Add starts a line of its own
  for (int I = 0; I < 20; ++I) {
    Memo->Lines().Add(Block + std::to_string(I));
  }
  const std::vector<std::string> Incremental = AllLines();
  auto* Whole = new TMemo(Form);
  Whole->SetParent(Form);
  // Must match the fixture's bounds, or the two memos would wrap at different widths.
  Whole->SetBounds(0, 32, 469, 265);
  Whole->SetText(Memo->Text());
  ASSERT_EQ(Whole->Lines().Count(), Memo->Lines().Count());
  for (int I = 0; I < Whole->Lines().Count(); ++I) {
    EXPECT_EQ(Whole->Lines()[I], Incremental[static_cast<std::size_t>(I)]) << I;
  }
  EXPECT_GT(Incremental.size(), 100u);
}

}  // namespace
