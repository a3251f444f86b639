// The form-description reader fed arbitrary text, into a root whose components publish every
// kind of property the reader knows (enumeration, set, integers, string, Boolean, component
// reference, string list, events) and nest inside each other. Properties: a text the reader
// refuses raises EReadError and nothing else; a text it takes, written out and read back into a
// fresh root, reads back, and after that one round trip stays as it is.
#include "FuzzInput.h"
#include "FuzzTargets.h"

#include <vcl/Classes.h>
#include <vcl/FormDescription.h>

#include <functional>
#include <string>
#include <utility>

namespace fuzz {

namespace {

enum TFuzzTone { ftLow, ftMid, ftHigh };
enum TFuzzWire { fwRed, fwGreen, fwBlue };
using TFuzzWires = TSet<TFuzzWire>;
using TFuzzDataEvent = std::function<void(char* Buffer, WORD Length)>;

class TFuzzGadget : public TComponent {
 public:
  explicit TFuzzGadget(TComponent* AOwner) : TComponent(AOwner) { ClassInfo(); }
  static const TMetaClass& ClassInfo();

  TFuzzTone Tone() const { return FTone; }
  void SetTone(TFuzzTone Value) { FTone = Value; }
  TFuzzWires Wires() const { return FWires; }
  void SetWires(TFuzzWires Value) { FWires = Value; }
  WORD Limit() const { return FLimit; }
  void SetLimit(WORD Value) { FLimit = Value; }
  int Offset() const { return FOffset; }
  void SetOffset(int Value) { FOffset = Value; }
  const std::string& Caption() const { return FCaption; }
  void SetCaption(std::string Value) { FCaption = std::move(Value); }
  bool Active() const { return FActive; }
  void SetActive(bool Value) { FActive = Value; }
  TFuzzGadget* Partner() const { return FPartner; }
  void SetPartner(TFuzzGadget* Value) { FPartner = Value; }
  TStringList& Notes() { return FNotes; }
  TFuzzDataEvent OnData() const { return FOnData; }
  void SetOnData(TFuzzDataEvent Value) { FOnData = std::move(Value); }
  TNotifyEvent OnPing() const { return FOnPing; }
  void SetOnPing(TNotifyEvent Value) { FOnPing = std::move(Value); }

  bool HasParent() const override { return FParent != nullptr; }
  TComponent* GetParentComponent() const override { return FParent; }
  void SetParentComponent(TComponent* Value) override {
    FParent = dynamic_cast<TFuzzGadget*>(Value);
  }
  void GetChildren(const std::function<void(TComponent*)>& Proc,
                   const TComponent* Root) const override {
    for (int I = 0; I < Root->ComponentCount(); ++I) {
      if (Root->Components(I)->GetParentComponent() == this) {
        Proc(Root->Components(I));
      }
    }
  }

 private:
  TFuzzTone FTone = ftMid;
  TFuzzWires FWires;
  WORD FLimit = 0;
  int FOffset = 0;
  std::string FCaption;
  bool FActive = true;
  TFuzzGadget* FPartner = nullptr;
  TFuzzGadget* FParent = nullptr;
  TStringList FNotes;
  TFuzzDataEvent FOnData;
  TNotifyEvent FOnPing;
};

const TMetaClass& TFuzzGadget::ClassInfo() {
  static const TMetaClass& Info =
      TClassBuilder<TFuzzGadget, TComponent>("TFuzzGadget")
          .Enumeration("Tone", &TFuzzGadget::Tone, &TFuzzGadget::SetTone,
                       {"ftLow", "ftMid", "ftHigh"}, ftMid)
          .Set("Wires", &TFuzzGadget::Wires, &TFuzzGadget::SetWires, {"fwRed", "fwGreen", "fwBlue"},
               TFuzzWires{fwRed})
          .Integer("Limit", &TFuzzGadget::Limit, &TFuzzGadget::SetLimit, 100)
          .Integer("Offset", &TFuzzGadget::Offset, &TFuzzGadget::SetOffset)
          .String("Caption", &TFuzzGadget::Caption, &TFuzzGadget::SetCaption)
          .Boolean("Active", &TFuzzGadget::Active, &TFuzzGadget::SetActive, true)
          .Component("Partner", &TFuzzGadget::Partner, &TFuzzGadget::SetPartner)
          .Object("Notes", &TFuzzGadget::Notes)
          .Event("OnData", &TFuzzGadget::OnData, &TFuzzGadget::SetOnData)
          .Event("OnPing", &TFuzzGadget::OnPing, &TFuzzGadget::SetOnPing)
          .Register();
  return Info;
}

class TFuzzRoot : public TComponent {
 public:
  explicit TFuzzRoot(TComponent* AOwner) : TComponent(AOwner) { ClassInfo(); }
  static const TMetaClass& ClassInfo();

  void Gadget1Data(char* Buffer, WORD Length) { (void)Buffer, (void)Length; }
  void Ping(TObject* Sender) { (void)Sender; }

  TFuzzGadget* Gadget1 = nullptr;
  TFuzzGadget* Gadget2 = nullptr;
};

const TMetaClass& TFuzzRoot::ClassInfo() {
  static const TMetaClass& Info = TClassBuilder<TFuzzRoot, TComponent>("TFuzzRoot")
                                      .Field("Gadget1", &TFuzzRoot::Gadget1)
                                      .Field("Gadget2", &TFuzzRoot::Gadget2)
                                      .Method("Gadget1Data", &TFuzzRoot::Gadget1Data)
                                      .Method("Ping", &TFuzzRoot::Ping)
                                      .Register();
  return Info;
}

}  // namespace

namespace {

// Reads text into a fresh root and writes it out again; false when the reader refuses it.
bool rewrite(const std::string& text, std::string& written) {
  TFuzzRoot root(nullptr);
  try {
    ReadComponentText(root, text, "fuzz.dfm");
  } catch (const EReadError&) {
    return false;
  }
  written = WriteComponentText(root);
  return true;
}

}  // namespace

// A value equal to its table default is left out when written and then comes back as the
// constructor's value, so one round trip may change a description; the second may not.
void form_description(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string once;
  if (!rewrite(text, once)) {
    return;
  }
  std::string twice;
  std::string thrice;
  const bool read_once = rewrite(once, twice);
  if (!read_once) {
    std::fprintf(stderr, "what was written does not read back:\n%s\n", once.c_str());
  }
  FUZZ_CHECK(read_once);
  FUZZ_CHECK(rewrite(twice, thrice));
  if (twice != thrice) {
    std::fprintf(stderr, "second:\n%s\nthird:\n%s\n", twice.c_str(), thrice.c_str());
  }
  FUZZ_CHECK(twice == thrice);
}

}  // namespace fuzz
