// The bundle's code comes from the OpenFX face's static library; this file only gives the
// module target a translation unit of its own, and checks the exports' C form.
#include "ofx_interface/ofx_api.h"

extern "C" int OfxGetNumberOfPlugins();
extern "C" OfxPlugin* OfxGetPlugin(int nth);
