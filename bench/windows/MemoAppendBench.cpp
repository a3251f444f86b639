// What appending a received block to the memo costs on the USER32 backend, and whether it
// stretches the probe's waits. Run under Wine by `tests/windows/run --bench`, once on Wine's null
// driver (windows drawn into memory) and once on an X display (Xvfb, a virtual desktop); figures
// only, no pass or fail.
//
// Each append goes the way a received block does: TForm1::Comm1Receive with a 2048-byte block
// (the largest the read thread delivers), then the messages it leaves (painting) are handled
// before the next, as the main thread's loop would. Two memos: TForm1's own, under the nine rows
// as the program has it, and a memo of the same size on a form of its own, nothing over it.
//
// The probe's waits are Timer3 (800 ms) and Timer2 (1000 ms), and a timer tick comes only once the
// blocks already queued are in the memo. The last rows post a burst of blocks from another thread
// just before an 800 ms timer is due and measure how late its tick comes.
#include "app/Main.h"

#include <vcl/Forms.h>
#include <vcl/TMemo.h>
#include <vcl/TTimer.h>
#include <vcl/UtilityWindow.h>
#include <vcl/user32/NativeControl.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kBlockSize = 2048;
constexpr int kAppends = 64;

double Ms(Clock::duration D) {
  return std::chrono::duration<double, std::milli>(D).count();
}

// A block as a modem's chatter would fill it: printable lines ended by CR LF, and a NUL after
// the bytes as the component delivers it.
std::vector<char> MakeBlock() {
  std::vector<char> Block(kBlockSize + 1, '\0');
  for (std::size_t i = 0; i < kBlockSize; ++i) {
    Block[i] = static_cast<char>('A' + i % 26);
  }
  for (std::size_t i = 62; i + 1 < kBlockSize; i += 64) {
    Block[i] = '\r';
    Block[i + 1] = '\n';
  }
  return Block;
}

// The form stays as it is: its probe timer is stopped, so no port is opened.
TForm1* NewQuietForm() {
  auto* Form = NewForm<TForm1>(nullptr);
  Form->Timer1->SetEnabled(false);
  Form->Show();
  Application->ProcessMessages();
  return Form;
}

struct TFigures {
  double First;
  double Median;
  double P95;
  double Max;
  double Total;
};

TFigures Summarise(std::vector<double> Costs) {
  TFigures F{Costs.front(), 0, 0, 0, 0};
  for (const double C : Costs) {
    F.Total += C;
  }
  std::sort(Costs.begin(), Costs.end());
  F.Median = Costs[Costs.size() / 2];
  F.P95 = Costs[Costs.size() * 95 / 100];
  F.Max = Costs.back();
  return F;
}

void PrintRow(const char* What, const TFigures& F) {
  std::printf("%-44s %8.2f %8.2f %8.2f %8.2f %9.1f\n", What, F.First, F.Median, F.P95, F.Max,
              F.Total);
}

// Appends kAppends blocks through Add, each followed by the messages it left; the cost of each,
// in milliseconds.
template <typename TAdd>
std::vector<double> Appends(TMemo& Memo, TAdd Add) {
  Memo.Clear();
  Application->ProcessMessages();
  std::vector<double> Costs;
  for (int i = 0; i < kAppends; ++i) {
    const auto Start = Clock::now();
    Add();
    UpdateWindow(Memo.Widget()->Handle());
    Application->ProcessMessages();
    Costs.push_back(Ms(Clock::now() - Start));
  }
  return Costs;
}

// How late an 800 ms tick comes when Burst blocks are posted from another thread LeadMs before
// it is due; each block is appended by Comm1Receive as it arrives.
double TickLateness(TForm1& Form, int Burst, int LeadMs) {
  std::vector<char> Block = MakeBlock();
  Form.Memo1->Clear();
  HWND Receiver = AllocateHWnd(
      [&](TMessage&) { Form.Comm1Receive(Block.data(), static_cast<WORD>(kBlockSize)); });
  bool Ticked = false;
  Clock::time_point TickAt;
  TTimer Timer(nullptr);
  Timer.SetEnabled(false);
  Timer.SetInterval(800);
  Timer.SetOnTimer([&](TObject*) {
    TickAt = Clock::now();
    Ticked = true;
    Timer.SetEnabled(false);
  });
  const auto Start = Clock::now();
  Timer.SetEnabled(true);
  std::thread Feeder([&] {
    std::this_thread::sleep_until(Start + std::chrono::milliseconds(800 - LeadMs));
    for (int i = 0; i < Burst; ++i) {
      PostMessageA(Receiver, WM_USER, 0, 0);
    }
  });
  while (!Ticked && Clock::now() - Start < std::chrono::seconds(30)) {
    Application->HandleMessage(50);
  }
  Feeder.join();
  DeallocateHWnd(Receiver);
  return Ticked ? Ms(TickAt - Start) - 800.0 : -1.0;
}

}  // namespace

int main() {
  Application->Initialize();
  std::vector<char> Block = MakeBlock();
  const std::string Text(Block.data(), kBlockSize);

  std::printf("appending a %zu-byte block, %d times, each with its painting (ms)\n", kBlockSize,
              kAppends);
  std::printf("%-44s %8s %8s %8s %8s %9s\n", "", "first", "median", "p95", "max", "total");

  TForm1* Form = NewQuietForm();
  PrintRow("TForm1.Memo1 (under the rows), Comm1Receive", Summarise(Appends(*Form->Memo1, [&] {
             Form->Comm1Receive(Block.data(), static_cast<WORD>(kBlockSize));
           })));

  auto* Plain = NewForm<TForm>(nullptr);
  Plain->SetClientWidth(469);
  Plain->SetClientHeight(300);
  auto* Memo = new TMemo(Plain);
  Memo->SetParent(Plain);
  Memo->SetBounds(0, 32, 469, 265);
  Plain->Show();
  Application->ProcessMessages();
  PrintRow("a memo with nothing over it, Lines.Add",
           Summarise(Appends(*Memo, [&] { Memo->Lines().Add(Text); })));
  FreeAndNil(Plain);

  std::printf("\nan 800 ms tick with a burst of blocks posted 50 ms before it is due\n");
  std::printf("%-44s %8s\n", "", "late ms");
  for (const int Burst : {0, 1, 4, 16}) {
    const std::string What = std::to_string(Burst) + " blocks of " + std::to_string(kBlockSize);
    std::printf("%-44s %8.1f\n", What.c_str(), TickLateness(*Form, Burst, 50));
  }
  FreeAndNil(Form);
  return 0;
}
