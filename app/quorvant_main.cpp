// The desktop program: the probe window, run until the user closes it (or SIGINT/SIGTERM asks
// it to end, which closes it the same way). It takes no arguments and reads no settings; the COM
// port map is the platform's business.
#include "Main.h"

#include <vcl/Forms.h>
#include <vcl/TQuitOnTermination.h>

int main() {
  const TQuitOnTermination QuitOnTermination;
  Application->Initialize();
  Application->SetTitle("Quorvant");
  Application->CreateForm(Form1);
  Application->Run();
  return 0;
}
