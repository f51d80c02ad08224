// What the host saw one command do: check-outs, UI updates, registrations and plug-in data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host_interface/ae_suites.h"
#include "host_interface/ae_types.h"
#include "host/param_store.h"
#include "host/suite_table.h"

namespace lustrovia::host {

struct ParamCheckoutRecord {
  PF_ParamIndex index;
  A_long what_time;
  A_long time_step;
  A_u_long time_scale;
  PF_Err result;
};

struct LayerCheckoutRecord {
  PF_ParamIndex index;
  A_long checkout_id;
  PF_RenderRequest request;
  A_long what_time;
  PF_CheckoutResult result;
  PF_Err error;
};

struct UiUpdateRecord {
  PF_ParamIndex index;
  PF_ParamDef def;
};

// What one command did, as the host saw it.
struct CommandReport {
  PF_Cmd cmd = 0;
  PF_Err err = PF_Err_NONE;                         // EffectMain's result
  PF_OutData outBefore{};                           // out_data as handed to the effect
  PF_OutData outAfter{};                            // out_data when EffectMain returned
  SuiteCounts suites;                               // acquisitions and releases during the command
  std::vector<std::string> outstandingSuites;       // "name version" still held at return
  int32_t paramCheckouts = 0;                       // successful check-outs
  int32_t paramCheckins = 0;                        // successful check-ins
  int32_t paramsStillOut = 0;                       // checked out and not checked in at return
  std::vector<ParamCheckoutRecord> checkouts;       // every checkout_param call, in order
  std::vector<LayerCheckoutRecord> layerCheckouts;  // every checkout_layer call
  int32_t pixelCheckouts = 0;                       // successful checkout_layer_pixels
  int32_t pixelCheckins = 0;                        // successful checkin_layer_pixels
  int32_t outputCheckouts = 0;
  int32_t worldsCreated = 0;              // PF_NewWorld
  int32_t worldsDisposed = 0;             // PF_DisposeWorld
  std::vector<UiUpdateRecord> uiUpdates;  // PF_UpdateParamUI calls
  int64_t iterateCalls = 0;               // iterate_generic calls
  int32_t pixelsStillOut = 0;             // layer pixels checked out, not checked in at return
  int32_t unmatchedCheckins = 0;          // check-ins of something not checked out
  bool threw = false;                     // EffectMain let an exception escape (reported 512)

  // Every suite released, every parameter and layer checked in, every world disposed.
  bool Balanced() const;
};

// What PluginDataEntryFunction2 passed to the registration callback.
struct PluginDataRecord {
  int32_t calls = 0;
  PF_Err result = PF_Err_NONE;  // what PluginDataEntryFunction2 returned
  void* context = nullptr;      // the context it passed (the host passes its own address)
  std::string name, matchName, category, entryPoint, supportUrl;
  A_long type = 0, aeVersion = 0, aeSubVersion = 0, reservedInfo = 0;
};

// One AEGP_RegisterWithAEGP call.
struct RegistrationRecord {
  AEGP_GlobalRefcon refcon = nullptr;
  std::string name;
  AEGP_PluginID givenId = 0;
};

}  // namespace lustrovia::host
