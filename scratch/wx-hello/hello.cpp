#include <wx/wx.h>

#include <thread>

class HelloFrame : public wxFrame {
  public:
    HelloFrame() : wxFrame(nullptr, wxID_ANY, "Hello wxMSW") {
        new wxStaticText(this, wxID_ANY, "Hello from a static wxMSW build");
        CreateStatusBar();
        worker_ =
            std::thread([this] { CallAfter([this] { SetStatusText("set from a thread"); }); });
    }
    ~HelloFrame() override { worker_.join(); }

  private:
    std::thread worker_;
};

class HelloApp : public wxApp {
  public:
    bool OnInit() override {
        (new HelloFrame)->Show();
        return true;
    }
};

wxIMPLEMENT_APP(HelloApp);
