// kivo: the operator's window.
#include "frontend/upload_app.h"

int main(int argc, char** argv) {
    kivo::CUploadApp theApp;
    return kivo::ui::AfxWinMain(theApp, argc, argv);
}
