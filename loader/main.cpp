// Kolbix Loader: puts compiled firmware into Kolbix boards waiting in their bootloader.
#include <wx/app.h>

#include "loader/app/my_app.h"

wxIMPLEMENT_APP(kolbix::MyApp);
