// What the application does the same on every backend: the components it frees at the end, the
// default handling of an exception raised in an event, and the main form's closing ending the
// loop. The loop itself and how an exception is shown are the backend's (TApplicationQt.cpp,
// TApplicationUser32.cpp).
#include <vcl/TApplication.h>

#include <vcl/Exception.h>

TApplication::TApplication(TComponent* AOwner) : TComponent(AOwner) {}

void TApplication::FreeComponents() {
  while (ComponentCount() > 0) {
    TComponent* Last = Components(ComponentCount() - 1);
    if (Last == FMainForm) {
      FMainForm = nullptr;
    }
    Last->BeforeDestruction();
    delete Last;
  }
  FMainForm = nullptr;
}

void TApplication::HandleException(TObject* Sender, const std::exception& E) {
  if (FOnException) {
    FOnException(Sender, E);
    return;
  }
  ShowException(E);
}

void TApplication::HandleUnknownException(TObject* Sender) {
  const Exception Unknown("Unknown exception");
  HandleException(Sender, Unknown);
}

void TApplication::FormClosed(TForm* Form) {
  if (Form == FMainForm) {
    Terminate();
  }
}
