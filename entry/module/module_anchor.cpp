// The module's code comes from the effect's static libraries; this file only gives the module
// target a translation unit of its own. The entry points are declared here so that the module
// build checks their exported form.
#include "entry/effect_main.h"
