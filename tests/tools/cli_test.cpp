// The command as a user runs it: option parsing and its one-line errors, control names
// resolved through the parameters the module adds, and small renders through the module.
#include "tools/cli.h"

#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "test_files.h"
#include "tools/contact_sheet.h"
#include "tools/controls.h"
#include "tools/frame_pattern.h"
#include "tools/host_session.h"
#include "tools/image_io.h"
#include "tools/text_layer.h"

namespace lustrovia::cli {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

const std::string kModule = LUSTROVIA_MODULE_PATH;
const std::string kSuite = LUSTROVIA_PNGSUITE_DIR;

struct CliRun {
  int code = 0;
  std::string out, err;
};

CliRun Cli(std::vector<std::string> args, bool withModule = true) {
  if (withModule && !args.empty() && args[0] != "--help") {
    args.insert(args.begin() + 1, {"--module", kModule});
  }
  std::ostringstream out, err;
  CliRun run;
  run.code = RunCli(args, Io{out, err, false});
  run.out = out.str();
  run.err = err.str();
  return run;
}

size_t Lines(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

// The small text layer of the end-to-end renders.
const std::vector<std::string> kTextLayer = {"--text", "Lv", "--size", "20"};

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(CliOptions, MistakesGiveOneLineAndNoOutput) {
  ScratchFolder folder;
  const std::string out = folder.File("out.png");
  const std::string corrupt = kSuite + "/xcsn0g01.png";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int code;
    const char* message;
  };
  const std::vector<Case> kCases = {
      {"no command", {}, 2, "give a command: render, sequence, params, about or pipl"},
      {"unknown command", {"foo"}, 2, "unknown command 'foo' (use render, sequence, params"},
      {"time not a number", Join({"render", "--time", "abc", "-o", out}, kTextLayer), 2,
       "--time: 'abc' is not a number"},
      {"time out of range", Join({"render", "--time", "1e9", "-o", out}, kTextLayer), 2,
       "--time: 1e9 is not between -36000 and 36000"},
      {"folder input", {"render", kSuite, "-o", out}, 1, "is a folder, not an image"},
      {"unknown option", Join({"render", "--frost", "3", "-o", out}, kTextLayer), 2, "--frost"},
      {"depth", Join({"render", "--bits", "12", "-o", out}, kTextLayer), 2, "--bits"},
      {"downsample", Join({"render", "--downsample", "0", "-o", out}, kTextLayer), 2,
       "--downsample"},
      {"style", Join({"render", "--style", "gold", "-o", out}, kTextLayer), 2, "--style"},
      {"no output", Join({"render"}, kTextLayer), 2, "--output is required"},
      {"output format", Join({"render", "-o", folder.File("out.jpg")}, kTextLayer), 2,
       "the tool does not write '.jpg' files (use .png, .exr, .tif or .tiff)"},
      {"no ending", Join({"render", "-o", folder.File("out")}, kTextLayer), 2,
       "the name has no ending"},
      {"sequence format",
       Join({"sequence", "-o", folder.File("f%d.bmp"), "--frames", "0-1"}, kTextLayer), 2,
       "'.bmp'"},
      {"png depth", Join({"render", "--png-bits", "12", "-o", out}, kTextLayer), 2, "--png-bits"},
      {"exr values", Join({"render", "--exr-values", "log", "-o", out}, kTextLayer), 2,
       "--exr-values"},
      {"crop word", Join({"render", "--crop", "tight", "-o", out}, kTextLayer), 2,
       "--crop 'tight': expected full, layer, content or WIDTHxHEIGHT+X+Y"},
      {"crop size", Join({"render", "--crop", "0x10+0+0", "-o", out}, kTextLayer), 2,
       "--crop 0x10+0+0: image size 0x10 is empty"},
      {"crop sign", Join({"render", "--crop", "10x10+0", "-o", out}, kTextLayer), 2, "--crop"},
      {"crop tail", Join({"render", "--crop", "10x10+0+0x", "-o", out}, kTextLayer), 2,
       "--crop '10x10+0+0x': expected"},
      {"crop digits", Join({"render", "--crop", "1234567x10+0+0", "-o", out}, kTextLayer), 2,
       "--crop '1234567x10+0+0': expected"},
      {"crop signed size", Join({"render", "--crop", "-8x10+0+0", "-o", out}, kTextLayer), 2,
       "--crop '-8x10+0+0': expected"},
      {"two inputs", Join({"render", kSuite + "/basn6a08.png", "-o", out}, kTextLayer), 2,
       "either an input image or --text"},
      {"no input", {"render", "-o", out}, 2, "either an input image or --text"},
      {"canvas", Join({"render", "--canvas", "80by40", "-o", out}, kTextLayer), 2,
       "expected WIDTHxHEIGHT"},
      {"canvas too large", Join({"render", "--canvas", "90000x40", "-o", out}, kTextLayer), 2,
       "larger than the limit of 16384 pixels a side"},
      {"no equals", Join({"render", "--set", "Frost", "-o", out}, kTextLayer), 2,
       "--set 'Frost': expected NAME=VALUE"},
      {"unknown control", Join({"render", "--set", "Frots=3", "-o", out}, kTextLayer), 2,
       "unknown control 'Frots' (did you mean 'Frost'?)"},
      {"unknown id", Join({"render", "--set", "999=3", "-o", out}, kTextLayer), 2,
       "no control has ParamId 999"},
      {"a group", Join({"render", "--set", "Prism Metal=1", "-o", out}, kTextLayer), 2,
       "is a group"},
      {"out of range", Join({"render", "--set", "Frost=151", "-o", out}, kTextLayer), 2,
       "control 'Frost': 151 is out of range (0 to 150)"},
      {"not a number", Join({"render", "--set", "Frost=lots", "-o", out}, kTextLayer), 2,
       "'lots' is not a number"},
      {"colour", Join({"render", "--set", "Glass Color=#12345", "-o", out}, kTextLayer), 2,
       "not a colour of the form #RRGGBB"},
      {"choice", Join({"render", "--set", "Style=Gold", "-o", out}, kTextLayer), 2,
       "not one of its choices (1 'Prism Metal', 3 'Prism Chrome')"},
      {"point", Join({"render", "--set", "Vanishing Point=12", "-o", out}, kTextLayer), 2,
       "not a point of the form X,Y"},
      {"keyframe time", Join({"render", "--keyframe", "Speed=soon:2", "-o", out}, kTextLayer), 2,
       "'soon' is not a time in seconds"},
      {"keyframe form", Join({"render", "--keyframe", "Speed=2", "-o", out}, kTextLayer), 2,
       "not of the form T1:V1,T2:V2"},
      {"missing input",
       {"render", folder.File("absent.png"), "-o", out},
       1,
       "No such file or directory"},
      {"corrupt input", {"render", corrupt, "-o", out}, 1, "corrupt PNG (IDAT: CRC error)"},
      {"missing font", Join({"render", "-o", out, "--font", "/no/font.ttf"}, kTextLayer), 1,
       "cannot open font '/no/font.ttf'"},
      {"output folder", Join({"render", "-o", kSuite + "/basn6a08.png/out.png"}, kTextLayer), 1,
       "basn6a08.png' is not a folder"},
      {"sequence folder",
       Join({"sequence", "-o", kSuite + "/basn6a08.png/f/%02d.png", "--frames", "0-1"}, kTextLayer),
       1, "basn6a08.png' is not a folder"},
      {"module",
       {"render", "--module", folder.File("none.so"), "--text", "A", "-o", out},
       1,
       "cannot load module"},
      {"pattern", Join({"sequence", "-o", folder.File("f.png"), "--frames", "0-1"}, kTextLayer), 2,
       "needs a frame number such as %04d"},
      {"two patterns",
       Join({"sequence", "-o", folder.File("f%d_%d.png"), "--frames", "0-1"}, kTextLayer), 2,
       "exactly one frame number"},
      {"both ranges",
       Join({"sequence", "-o", folder.File("f%d.png"), "--frames", "0-1", "--duration", "1"},
            kTextLayer),
       2, "either --duration or --frames"},
      {"input pattern",
       {"sequence", folder.File("in_%d_##.png"), "-o", folder.File("f%d.png"), "--frames", "0-1"},
       2,
       "input '"},
      {"start frame",
       Join({"sequence", "-o", folder.File("f%d.png"), "--frames", "0-1", "--start-frame", "-4"},
            kTextLayer),
       2, "--start-frame"},
      {"backwards", Join({"sequence", "-o", folder.File("f%d.png"), "--frames", "5-2"}, kTextLayer),
       2, "the last frame is before the first"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The module is named explicitly except where the case names its own.
    const bool own = std::find(c.args.begin(), c.args.end(), "--module") != c.args.end();
    const CliRun run = Cli(c.args, !own);
    EXPECT_EQ(run.code, c.code) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(Lines(run.err), 1u) << run.err;
    EXPECT_TRUE(folder.Entries().empty());
  }
}

TEST(CliPipl, WritesTheRegistrationResource) {
  ScratchFolder folder;
  const CliRun run =
      Cli({"pipl", "--bin", folder.File("r.pipl"), "--rc", folder.File("r.rc")}, false);
  ASSERT_EQ(run.code, 0) << run.err;
  std::ifstream bin(folder.File("r.pipl"), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(bin)), std::istreambuf_iterator<char>());
  // Version 1, reserved 0, 13 properties, the first of vendor '8BIM' and key 'kind' (stored as
  // little-endian numbers) with the value 'eFKT'.
  ASSERT_GE(bytes.size(), 30u);
  EXPECT_EQ(bytes.substr(0, 10), std::string("\x01\x00\x00\x00\x00\x00\x0d\x00\x00\x00", 10));
  EXPECT_EQ(bytes.substr(10, 8), "MIB8dnik");
  EXPECT_EQ(bytes.substr(26, 4), "TKFe");
  EXPECT_NE(bytes.find("VELD Quorvantel"), std::string::npos);
  std::ifstream rc(folder.File("r.rc"));
  const std::string script((std::istreambuf_iterator<char>(rc)), std::istreambuf_iterator<char>());
  EXPECT_NE(script.find("16000 PiPL"), std::string::npos);

  const CliRun none = Cli({"pipl"}, false);
  EXPECT_EQ(none.code, 2);
  EXPECT_NE(none.err.find("give --rc FILE, --bin FILE or both"), std::string::npos);
}

TEST(CliOptions, HelpGoesToOutput) {
  const CliRun run = Cli({"render", "--help"}, false);
  EXPECT_EQ(run.code, 0);
  EXPECT_NE(run.out.find("--keyframe"), std::string::npos);
  EXPECT_TRUE(run.err.empty());
}

// ----- Controls through the module ------------------------------------------------------------

class ModuleControls : public ::testing::Test {
 protected:
  ModuleControls() : session(kModule, 1, 64, 48), controls(session.Controls()) {}
  EffectSession session;
  std::vector<Control> controls;
};

TEST_F(ModuleControls, NamesResolveInTheActiveStyleGroupOrById) {
  struct Case {
    const char* key;
    const char* style;
    A_long id;
  };
  const Case kCases[] = {
      {"Frost", "Prism Metal", 99},
      {"Frost", "Prism Chrome", 54},
      {"Light Angle", "Prism Metal", 42},
      {"Light Angle", "Prism Chrome", 6},
      {"Speed", "Prism Chrome", 59},
      {"Glass Color", "Prism Metal", 100},
      {"3D Effect", "Prism Chrome", 120},
      {"Depth (%)", "Prism Metal", 121},
      {"Style", "Prism Chrome", 53},
      {"Shape Source", "Prism Metal", 61},
      {"54", "Prism Metal", 54},
      {"99", "Prism Chrome", 99},
      {"82", "Prism Metal", 82},  // the invisible legacy Light Angle, by id only
      // Any case, the unit left off, a prefix only one name starts with.
      {"Depth", "Prism Metal", 121},
      {"dePTH (%)", "Prism Metal", 121},
      {"Position", "Prism Chrome", 81},
      {"position", "Prism Metal", 105},
      {"loop", "Prism Metal", 117},
      {"light color", "Prism Metal", 102},
      {"Vanish", "Prism Chrome", 123},
      {"shape s", "Prism Metal", 61},
      {"Light Color Mode", "Prism Chrome", 56},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(ResolveControl(controls, c.key, c.style).id, c.id) << c.key << " in " << c.style;
  }
  struct Unknown {
    const char* key;
    const char* message;
  };
  const Unknown kUnknown[] = {
      {"Bevel", "'Bevel' fits 'Bevel Width (%)' and 'Bevel Sharpness (%)'; type more"},
      {"Deph", "unknown control 'Deph' (did you mean 'Depth (%)'?)"},
      {"Sharpness", "(did you mean 'Bevel Sharpness (%)'?)"},
      {"Glas Colr", "(did you mean 'Glass Color'?)"},
      {"Wobble", "unknown control 'Wobble' (see 'lustrovia params')"},
  };
  for (const Unknown& u : kUnknown) {
    try {
      ResolveControl(controls, u.key, "Prism Metal");
      ADD_FAILURE() << u.key << " resolved";
    } catch (const UsageError& e) {
      EXPECT_NE(std::string(e.what()).find(u.message), std::string::npos) << e.what();
    }
  }
  // Legacy controls are invisible and are not found by name.
  EXPECT_THROW(ResolveControl(controls, "Preset", "Prism Metal"), UsageError);
  EXPECT_EQ(ResolveControl(controls, "1", "Prism Metal").name, "Preset");
}

TEST_F(ModuleControls, ValuesParseByType) {
  auto value = [&](const char* name, const char* text) {
    return ParseValue(ResolveControl(controls, name, "Prism Metal"), text);
  };
  EXPECT_EQ(value("Frost", "0").number, 0.0);
  EXPECT_EQ(value("Frost", "150").number, 150.0);
  EXPECT_EQ(value("Position (%)", "-50").number, -50.0);
  EXPECT_THROW(value("Position (%)", "-50.5"), UsageError);
  EXPECT_EQ(value("Light Color Mode", "Custom").number, 2.0);
  EXPECT_EQ(value("Light Color Mode", "custom").number, 2.0);
  EXPECT_EQ(value("Style", "3").number, 3.0);
  EXPECT_THROW(value("Style", "(-"), UsageError);
  EXPECT_THROW(value("Style", "4"), UsageError);
  EXPECT_EQ(value("3D Effect", "on").number, 1.0);
  EXPECT_EQ(value("3D Effect", "0").number, 0.0);
  EXPECT_THROW(value("3D Effect", "maybe"), UsageError);
  EXPECT_EQ(value("Light Angle", "-90").number, -90.0);
  const PF_Pixel orange = value("Glass Color", "#FF8000").color;
  EXPECT_EQ(orange.alpha, 255);
  EXPECT_EQ(orange.red, 255);
  EXPECT_EQ(orange.green, 128);
  EXPECT_EQ(orange.blue, 0);
  const host::ParamValue point = value("Vanishing Point", "10.5, -20");
  EXPECT_EQ(point.x, 10.5);
  EXPECT_EQ(point.y, -20.0);

  const auto keys =
      ParseKeyframes(ResolveControl(controls, "Vanishing Point", ""), "0:10,20,1.5:30,40");
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[1].seconds, 1.5);
  EXPECT_EQ(keys[1].value.x, 30.0);
  EXPECT_EQ(keys[1].value.y, 40.0);
}

TEST_F(ModuleControls, StyleIsSetBeforeNamesAreResolved) {
  LookOptions look;
  // The Style comes last on the command line but decides where Frost and Speed go.
  look.sets = {"Frost=120", "Style=Prism Chrome"};
  look.keyframes = {"Speed=0:1,2:3"};
  ApplyLook(session, look, 0.0);
  const host::ParamStore& params = session.instance().params();
  auto at = [&](A_long id) { return params.IndexOfId(id); };
  EXPECT_EQ(params.ValueAt(at(53), 0).number, 3.0);
  EXPECT_EQ(params.ValueAt(at(54), 0).number, 120.0);  // Chrome's Frost
  EXPECT_EQ(params.ValueAt(at(99), 0).number, 70.0);   // Metal's keeps its default
  EXPECT_EQ(params.Track(at(59)).keys.size(), 2u);     // Chrome's Speed
  EXPECT_NEAR(params.ValueAt(at(59), 1.0).number, 2.0, 1e-9);
  EXPECT_TRUE(params.Track(at(104)).keys.empty());

  LookOptions metal;
  metal.style = "metal";
  metal.sets = {"Frost=10"};
  ApplyLook(session, metal, 0.0);
  EXPECT_EQ(params.ValueAt(at(53), 0).number, 1.0);
  EXPECT_EQ(params.ValueAt(at(99), 0).number, 10.0);
}

// ----- Warnings --------------------------------------------------------------------------------

TEST(CliWarnings, SettingsThatDoNothingAreToldAndStrictMakesThemErrors) {
  ScratchFolder folder;
  const std::string clear = folder.File("clear.png");
  RgbaImage transparent(8, 8);  // every alpha 0
  WriteImage(clear, transparent, WriteSettings{});
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* warning;  // nullptr: none
  };
  const std::vector<Case> kCases = {
      {"light colour in auto", {"--set", "Light Color=#FF0000"},
       "control 'Light Color' does nothing while Light Color Mode is 'Auto (from Glass Color)'"},
      {"light colour in custom",
       {"--set", "Light Color Mode=Custom", "--set", "Light Color=#FF0000"},
       nullptr},
      {"depth with the 3D look off", {"--set", "Depth (%)=30"},
       "control 'Depth (%)' does nothing while 3D Effect is off"},
      {"depth with the 3D look on", {"--set", "3D Effect=on", "--set", "depth=30"}, nullptr},
      {"legacy control", {"--set", "40=2"},
       "'Shape Source (legacy)' (ParamId 40) is a hidden legacy control"},
      {"the other Style's control", {"--style", "chrome", "--set", "99=20"},
       "'Frost' (ParamId 99) belongs to Prism Metal, which is not the chosen Style (Prism Chrome)"},
      {"the separator", {"--set", "Style=2"},
       "control 'Style': 2 is the menu's separator, not a choice; it renders as Prism Chrome"},
      {"the separator keyframed", {"--keyframe", "Style=0:1,1:2"}, "the menu's separator"},
      {"keyframes holding one value", {"--keyframe", "Frost=0:20,2:20"},
       "keyframes of 'Frost' all hold 20, so the control does not animate"},
      {"keyframes that move", {"--keyframe", "Frost=0:20,2:30"}, nullptr},
      {"transparent input", {clear},
       "has no opaque pixel (its alpha is 0 everywhere), so the result is empty"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const bool hasInput = c.args.front() == clear;
    const std::vector<std::string> source =
        hasInput ? std::vector<std::string>{} : kTextLayer;
    const std::vector<std::string> command =
        Join(Join({"render", "-o", folder.File("out.png")}, source), c.args);
    const CliRun run = Cli(command);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(fs::exists(folder.File("out.png")));
    fs::remove(folder.File("out.png"));
    if (!c.warning) {
      EXPECT_EQ(run.err, "");
      continue;
    }
    EXPECT_EQ(run.err.find("lustrovia: warning: "), 0u) << run.err;
    EXPECT_NE(run.err.find(c.warning), std::string::npos) << run.err;
    EXPECT_EQ(Lines(run.err), 1u) << run.err;

    const CliRun strict = Cli(Join(command, {"--strict"}));
    EXPECT_EQ(strict.code, 2);
    EXPECT_NE(strict.err.find(c.warning), std::string::npos) << strict.err;
    EXPECT_EQ(Lines(strict.err), 1u) << strict.err;
    EXPECT_FALSE(fs::exists(folder.File("out.png")));
  }
}

// ----- params ----------------------------------------------------------------------------------

// The listing's rows by ParamId: the columns of every control that holds a value.
std::map<A_long, std::vector<std::string>> ParamRows(const std::string& listing) {
  std::map<A_long, std::vector<std::string>> rows;
  std::istringstream in(listing);
  std::string line;
  while (std::getline(in, line)) {
    // Cells are separated by two or more spaces.
    std::vector<std::string> cells;
    std::string cell;
    for (size_t i = 0; i <= line.size(); ++i) {
      const bool gap =
          i == line.size() || (line[i] == ' ' && i + 1 < line.size() && line[i + 1] == ' ');
      if (!gap) {
        if (!(line[i] == ' ' && cell.empty())) cell += line[i];
        continue;
      }
      if (!cell.empty()) cells.push_back(cell);
      cell.clear();
      while (i + 1 < line.size() && line[i + 1] == ' ') ++i;
    }
    if (cells.size() == 9 && std::isdigit(static_cast<unsigned char>(cells[1][0]))) {
      rows[std::stoi(cells[1])] = cells;
    }
  }
  return rows;
}

TEST(CliParams, ListsVisibleControlsWithValuesAndEnabling) {
  const CliRun plain = Cli({"params"});
  ASSERT_EQ(plain.code, 0) << plain.err;
  auto rows = ParamRows(plain.out);
  // 72 visible entries, of which 11 group starts and 11 group ends hold no value.
  EXPECT_EQ(rows.size(), 72u - 22u);
  EXPECT_EQ(rows.count(82), 0u);  // invisible legacy controls are left out
  ASSERT_EQ(rows.count(99), 1u);
  EXPECT_EQ(rows[99][2], "Frost");
  EXPECT_EQ(rows[99][5], "70");   // default
  EXPECT_EQ(rows[99][6], "70");   // value
  EXPECT_EQ(rows[102][8], "no");  // Light Color under "Auto (from Glass Color)"
  EXPECT_EQ(rows[57][8], "no");
  EXPECT_EQ(rows[121][8], "no");  // 3D controls while the 3D look is off
  EXPECT_EQ(rows[99][8], "yes");

  const CliRun custom = Cli({"params", "--set", "Light Color Mode=Custom", "--set", "3D Effect=on",
                             "--set", "Frost=12.5"});
  ASSERT_EQ(custom.code, 0) << custom.err;
  rows = ParamRows(custom.out);
  EXPECT_EQ(rows[101][6], "2 Custom");
  EXPECT_EQ(rows[102][8], "yes");  // Metal is the active Style, so its pair changed
  EXPECT_EQ(rows[57][8], "no");
  EXPECT_EQ(rows[99][6], "12.5");
  for (A_long id : {121, 122, 124, 5, 125, 123, 127}) EXPECT_EQ(rows[id][8], "yes") << id;

  EXPECT_EQ(rows[53][4], "1 Prism Metal | 2 --- | 3 Prism Chrome");  // the menu's separator
  const CliRun separator = Cli({"params", "--set", "Style=2"});
  EXPECT_EQ(ParamRows(separator.out)[53][6], "2 ---");

  const CliRun all = Cli({"params", "--all"});
  ASSERT_EQ(all.code, 0) << all.err;
  EXPECT_EQ(Lines(all.out), 1u + 146u);  // header and every parameter
  EXPECT_EQ(ParamRows(all.out)[82][7], "no");
}

TEST(CliParams, JsonHoldsEachControlTyped) {
  const CliRun run = Cli({"params", "--json", "--set", "Frost=12.5", "--set", "3D Effect=on",
                          "--keyframe", "Vanishing Point=0:10,20,1:30,40"});
  ASSERT_EQ(run.code, 0) << run.err;
  // One object a line; a few whole lines, as a script would read them.
  const char* kLines[] = {
      R"({"index": 102, "id": 99, "name": "Frost", "group": "Prism Metal > Surface", )"
      R"("type": "slider", "range": "0..150", "min": 0, "max": 150, "default": 70, )"
      R"("value": 12.5, "keyframed": false, "visible": true, "enabled": true})",
      R"("id": 53, "name": "Style", "group": "", "type": "popup", )"
      R"("range": "1 Prism Metal | 2 --- | 3 Prism Chrome", )"
      R"("choices": ["Prism Metal", null, "Prism Chrome"], "default": 1, "value": 1,)",
      R"("name": "3D Effect", "group": "3D Effect", "type": "checkbox", "range": "off, on", )"
      R"("default": false, "value": true,)",
      R"("default": [960, 540], "value": [10, 20], "keyframed": true, "visible": true, )"
      R"("enabled": true})",
      R"("name": "Light Color", "group": "Prism Metal > Color", "type": "colour", )"
      R"("range": "#RRGGBB", "default": "#FF9EDB", "value": "#FF9EDB", "keyframed": false, )"
      R"("visible": true, "enabled": false})",
  };
  for (const char* line : kLines) EXPECT_NE(run.out.find(line), std::string::npos) << line;
  EXPECT_EQ(run.out.front(), '[');
  EXPECT_EQ(Lines(run.out), 2u + 146u - 21u);  // brackets, every parameter but the 21 group ends
}

TEST(CliWarnings, TextFontsAndMissingCharacters) {
  ScratchFolder folder;
  const std::string out = folder.File("out.png");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* warning;  // nullptr: none
  };
  const std::vector<Case> kCases = {
      {"Japanese from a fallback font", {"--text", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
       nullptr},
      {"a family by name", {"--text", "Ag", "--font", "DejaVu Serif:bold"}, nullptr},
      {"a character no font has", {"--text", "a\xCD\xB8"},
       "and every fallback font lack, drawn as boxes: '\xCD\xB8' (U+0378)"},
      {"a family not installed", {"--text", "Ag", "--font", "No Such Family"},
       "no font of family 'No Such Family' is installed; using 'DejaVu Sans'"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const CliRun run = Cli(Join({"render", "-o", out, "--size", "20"}, c.args));
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(fs::remove(out));
    if (!c.warning) {
      EXPECT_EQ(run.err, "");
      continue;
    }
    EXPECT_NE(run.err.find(c.warning), std::string::npos) << run.err;
    EXPECT_EQ(Lines(run.err), 1u) << run.err;
    const CliRun strict = Cli(Join({"render", "-o", out, "--size", "20", "--strict"}, c.args));
    EXPECT_EQ(strict.code, 2);
    EXPECT_FALSE(fs::exists(out));
  }
}

TEST(CliRender, TextFromAFileSetsTheSameLines) {
  ScratchFolder folder;
  std::ofstream(folder.File("text.txt")) << "TWO\r\nLINES\n";
  const CliRun file = Cli({"render", "--text-file", folder.File("text.txt"), "--size", "20",
                           "--align", "left", "-o", folder.File("a.png")});
  const CliRun text = Cli({"render", "--text", "TWO\nLINES", "--size", "20", "--align", "left",
                           "-o", folder.File("b.png")});
  ASSERT_EQ(file.code, 0) << file.err;
  ASSERT_EQ(text.code, 0) << text.err;
  EXPECT_TRUE(ReadImage(folder.File("a.png")).pixels == ReadImage(folder.File("b.png")).pixels);
  const CliRun both = Cli({"render", "--text-file", folder.File("text.txt"), "--text", "A", "-o",
                           folder.File("c.png")});
  EXPECT_EQ(both.code, 2);
  EXPECT_NE(both.err.find("either --text or --text-file"), std::string::npos) << both.err;
  const CliRun none = Cli({"render", "--text-file", folder.File("none.txt"), "-o",
                           folder.File("c.png")});
  EXPECT_EQ(none.code, 1);
  EXPECT_NE(none.err.find("cannot read --text-file"), std::string::npos) << none.err;
}

// ----- Looks files -----------------------------------------------------------------------------

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(CliLooks, ASavedLookRendersTheSameFrameBitForBit) {
  ScratchFolder folder;
  const std::string look = folder.File("look.toml");
  // Every kind of control, a value that needs all its digits, a keyframed point, a Style choice
  // by ParamId and the other Style's control by ParamId, at a time between keyframes.
  const std::vector<std::string> settings = {
      "--style", "chrome", "--set", "Frost=20.123456789", "--set", "Light Color Mode=Custom",
      "--set", "Light Color=#FF8040", "--set", "3D Effect=on", "--set", "Depth=30",
      "--set", "Light Angle=-33.3", "--set", "Direction=Left to Right", "--set", "99=12",
      "--keyframe", "Vanishing Point=0:10,20,2:30.25,-40", "--keyframe", "Speed=0:1,2:3.5",
      "--time", "0.75", "--bits", "32"};
  const CliRun saved = Cli(Join(Join({"render", "-o", folder.File("a.exr"), "--save-look", look},
                                     kTextLayer),
                                settings));
  ASSERT_EQ(saved.code, 0) << saved.err;
  const std::string text = FileText(look);
  for (const char* line : {"\"Style\" = \"Prism Chrome\"\n", "\"Frost\" = 20.123456789\n",
                           "\"Light Color\" = \"#FF8040\"\n", "\"3D Effect\" = true\n",
                           "\"Depth (%)\" = 30\n", "\"99\" = 12\n",
                           "\"Vanishing Point\" = [[0, [10, 20]], [2, [30.25, -40]]]\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
  }
  EXPECT_EQ(text.find("Grain"), std::string::npos) << text;  // at its default, left out

  const CliRun applied = Cli(Join({"render", "-o", folder.File("b.exr"), "--look", look, "--time",
                                   "0.75", "--bits", "32"},
                                  kTextLayer));
  ASSERT_EQ(applied.code, 0) << applied.err;
  const RgbaImage a = ReadImage(folder.File("a.exr")), b = ReadImage(folder.File("b.exr"));
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  EXPECT_TRUE(a.pixels == b.pixels);  // 32-bit floats, compared exactly
  // The look made a difference: the default frame is another.
  const CliRun plain =
      Cli(Join({"render", "-o", folder.File("c.exr"), "--time", "0.75", "--bits", "32"},
               kTextLayer));
  ASSERT_EQ(plain.code, 0) << plain.err;
  EXPECT_FALSE(ReadImage(folder.File("c.exr")).pixels == a.pixels);
}

TEST(CliLooks, TheShippedLooksApplyWithoutAWarning) {
  for (const char* name : {"frosted_chrome", "fast_pulse_metal", "deep_extrusion"}) {
    const CliRun run = Cli({"params", "--look", std::string(LUSTROVIA_LOOKS_DIR) + "/" + name +
                                                    ".toml", "--strict"});
    EXPECT_EQ(run.code, 0) << name << ": " << run.err;
  }
}

TEST(CliLooks, TheCommandLineOverridesTheFileAndMistakesNameFileAndLine) {
  ScratchFolder folder;
  const std::string look = folder.File("look.toml");
  std::ofstream(look) << "# frosted\nstyle = \"chrome\"\n[set]\nFrost = 20\nSeed = 7\n"
                         "[keyframes]\nSpeed = [[0, 1], [2, 3]]\n";
  const CliRun run =
      Cli({"params", "--look", look, "--set", "Frost=5", "--set", "Speed=2", "--style", "chrome"});
  ASSERT_EQ(run.code, 0) << run.err;
  auto rows = ParamRows(run.out);
  EXPECT_EQ(rows[53][6], "3 Prism Chrome");
  EXPECT_EQ(rows[54][6], "5");     // Chrome's Frost: the command line's
  EXPECT_EQ(rows[96][6], "7");     // Chrome's Seed: the file's
  EXPECT_EQ(rows[59][6], "2.00");  // Chrome's Speed: set, so no longer keyframed
  const CliRun metal = Cli({"params", "--look", look, "--style", "metal"});
  EXPECT_EQ(ParamRows(metal.out)[99][6], "20");  // the file's names follow --style

  struct Case {
    const char* name;
    const char* text;
    const char* message;
  };
  const Case kCases[] = {
      {"unknown control", "[set]\n\nFrots = 3\n", "bad.toml line 3: unknown control 'Frots' "
                                                    "(did you mean 'Frost'?)"},
      {"out of range", "[set]\nFrost = 900\n",
       "bad.toml line 2: control 'Frost': 900 is out of range (0 to 150)"},
      {"bad choice", "[set]\nDirection = \"Up\"\n", "bad.toml line 2: control 'Direction': 'Up'"},
      {"not keyframes", "[keyframes]\nFrost = 3\n",
       "bad.toml line 2: control 'Frost': expected keyframes [[seconds, value], ...]"},
      {"a table for a value", "[set]\nFrost = { a = 1 }\n",
       "bad.toml line 2: control 'Frost': expected a number, on/off, text or [x, y]"},
      {"unknown entry", "\n[sets]\nFrost = 1\n", "bad.toml line 2: unknown entry 'sets'"},
      {"unknown style", "style = \"gold\"\n", "bad.toml line 1: style 'gold' is not metal"},
      {"not TOML", "[set]\nFrost = \n", "bad.toml line 2: "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::ofstream(folder.File("bad.toml")) << c.text;
    const CliRun bad =
        Cli(Join({"render", "-o", folder.File("out.png"), "--look", folder.File("bad.toml")},
                 kTextLayer));
    EXPECT_EQ(bad.code, 2);
    EXPECT_NE(bad.err.find(c.message), std::string::npos) << bad.err;
    EXPECT_EQ(Lines(bad.err), 1u) << bad.err;
    EXPECT_FALSE(fs::exists(folder.File("out.png")));
  }
}

// ----- Renders through the module --------------------------------------------------------------

struct Stats {
  double meanAlpha = 0, lumaSpread = 0;
  int coveredPixels = 0;
};

Stats StatsOf(const RgbaImage& image) {
  Stats s;
  double sum = 0, sumSquares = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const float* p = image.At(x, y);
      s.meanAlpha += p[3];
      if (p[3] < 0.9f) continue;
      const double luma = 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2];
      sum += luma;
      sumSquares += luma * luma;
      ++s.coveredPixels;
    }
  }
  s.meanAlpha /= static_cast<double>(image.width) * image.height;
  if (s.coveredPixels > 0) {
    const double mean = sum / s.coveredPixels;
    s.lumaSpread = std::sqrt(std::max(0.0, sumSquares / s.coveredPixels - mean * mean));
  }
  return s;
}

// Mean absolute channel difference over the pixels that either image covers.
double MeanDifference(const RgbaImage& a, const RgbaImage& b) {
  double sum = 0;
  size_t count = 0;
  for (size_t i = 0; i < a.pixels.size(); i += 4) {
    if (a.pixels[i + 3] < 0.1f && b.pixels[i + 3] < 0.1f) continue;
    for (size_t c = 0; c < 4; ++c) sum += std::fabs(a.pixels[i + c] - b.pixels[i + c]);
    count += 4;
  }
  return count ? sum / static_cast<double>(count) : 0.0;
}

// The offset the command prints for the written frame.
PF_Point PrintedOffset(const std::string& out) {
  PF_Point p{INT32_MIN, INT32_MIN};
  const size_t at = out.find("offset (");
  if (at == std::string::npos || out.find(") from the layer", at) == std::string::npos) return p;
  std::istringstream in(out.substr(at + 8));
  char comma = 0;
  in >> p.h >> comma >> p.v;
  return p;
}

TEST(CliRender, TextInBothStylesAtEveryDepth) {
  ScratchFolder folder;
  std::map<std::string, RgbaImage> images;
  struct Case {
    const char* style;
    const char* bits;
    const char* file;
  };
  const Case kCases[] = {{"metal", "8", "metal8.png"},     {"metal", "16", "metal16.png"},
                         {"metal", "32", "metal32.exr"},   {"chrome", "8", "chrome8.png"},
                         {"chrome", "16", "chrome16.png"}, {"chrome", "32", "chrome32.exr"}};
  // The layer the text makes, for the expected result size.
  TextLayerOptions text;
  text.text = "Lv";
  text.sizePixels = 20;
  const RgbaImage layer = RenderTextLayer(text);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    const std::string path = folder.File(c.file);
    const CliRun run =
        Cli(Join({"render", "--style", c.style, "--bits", c.bits, "-o", path, "--threads", "2"},
                 kTextLayer));
    ASSERT_EQ(run.code, 0) << run.err;
    const RgbaImage image = ReadPlaced(path).image;
    // The whole result: the layer grown by the same margin on every side.
    const PF_Point offset = PrintedOffset(run.out);
    EXPECT_LT(offset.h, -3);
    EXPECT_EQ(offset.h, offset.v);
    EXPECT_EQ(image.width, layer.width - 2 * offset.h);
    EXPECT_EQ(image.height, layer.height - 2 * offset.v);
    // The letters are covered and shaded; the far corner stays clear.
    int letters = 0, covered = 0;
    for (int y = 0; y < layer.height; ++y) {
      for (int x = 0; x < layer.width; ++x) {
        if (layer.At(x, y)[3] < 1.0f) continue;
        ++letters;
        if (image.At(x - offset.h, y - offset.v)[3] > 0.9f) ++covered;
      }
    }
    EXPECT_GT(letters, 50);
    EXPECT_GT(covered, letters * 9 / 10);
    EXPECT_LT(image.At(0, 0)[3], 0.01f);
    const Stats stats = StatsOf(image);
    EXPECT_GT(stats.lumaSpread, 0.03) << "the surface looks flat";
    images[c.file] = image;
  }
  // Depth changes only precision: 8 bits stay within about a fifth of an 8-bit step of the
  // float render on average, 16 bits within a fortieth (so a render that ignored --bits would
  // fail). The styles differ in look by far more.
  for (const char* style : {"metal", "chrome"}) {
    const std::string s = style;
    EXPECT_LT(MeanDifference(images[s + "8.png"], images[s + "32.exr"]), 0.003) << style;
    EXPECT_LT(MeanDifference(images[s + "16.png"], images[s + "32.exr"]), 1e-4) << style;
  }
  EXPECT_GT(MeanDifference(images["metal16.png"], images["chrome16.png"]), 0.02);
}

TEST(CliRender, DownsampleAndTimeReachTheEffect) {
  ScratchFolder folder;
  const std::vector<std::string> base = Join({"render", "--canvas", "64x32"}, kTextLayer);
  const CliRun full = Cli(Join(base, {"-o", folder.File("full.png")}));
  const CliRun half = Cli(Join(base, {"-o", folder.File("half.png"), "--downsample", "2"}));
  const CliRun later = Cli(Join(base, {"-o", folder.File("later.png"), "--time", "1.5"}));
  ASSERT_EQ(full.code, 0) << full.err;
  ASSERT_EQ(half.code, 0) << half.err;
  ASSERT_EQ(later.code, 0) << later.err;
  const RgbaImage a = ReadPng(folder.File("full.png"));
  const RgbaImage b = ReadPng(folder.File("half.png"));
  const RgbaImage c = ReadPng(folder.File("later.png"));
  // At half resolution the layer is 32 x 16 render pixels and the margins shrink with it.
  EXPECT_EQ(b.width, 32 - 2 * PrintedOffset(half.out).h);
  EXPECT_LT(b.width, a.width * 3 / 4);
  // The light travels: the same layer later on looks different.
  ASSERT_EQ(a.width, c.width);
  EXPECT_GT(MeanDifference(a, c), 0.005);
}

// The memory a frame needs against the memory free: a table of results and budgets.
TEST(CliRender, FrameMemoryAgainstTheFreeMemory) {
  struct Case {
    int64_t width, height;
    int32_t bits;
    int64_t free;
    bool fits;
  };
  const int64_t mb = 1 << 20;
  const Case kCases[] = {
      {3220, 2380, 8, 1024 * mb, true},    // 1080p text, whole result: about 440 MB
      {3220, 2380, 32, 400 * mb, false},   // the same at 32 bits: about 530 MB
      {10088, 6728, 8, 2048 * mb, false},  // 8K UHD text: about 3.9 GB
      {10088, 6728, 8, 8192 * mb, true},
  };
  for (const Case& c : kCases) {
    const std::string problem = CheckFrameMemory(c.width, c.height, c.bits, c.free);
    EXPECT_EQ(problem.empty(), c.fits) << c.width << "x" << c.height << ": " << problem;
    if (!c.fits) {
      EXPECT_NE(problem.find(std::to_string(c.width) + " x " + std::to_string(c.height) +
                             " needs about "),
                std::string::npos)
          << problem;
    }
  }
}

// Frames at once: by default from the processors, never more than the free memory holds, and a
// requested number that does not fit lowered with one warning line saying so.
TEST(CliSequence, FramesAtOnceFromTheProcessorsAndTheFreeMemory) {
  struct Case {
    int requested;
    int64_t frameMb, freeMb;
    int processors;
    int frames;
    bool warns;
  };
  const Case kCases[] = {
      {0, 440, 16000, 2, 1, false},   // two processors: one frame at once
      {0, 440, 16000, 15, 2, false},  // fifteen: two
      {0, 440, 16000, 64, 10, false},
      {0, 440, 1000, 64, 2, false},  // the free memory holds two
      {0, 4000, 1000, 15, 1, false},  // not even one fits: one, which the frame's check refuses
      {3, 440, 16000, 2, 3, false},   // asked for: as asked, whatever the processors
      {8, 440, 2000, 15, 4, true},    // asked for more than fits: lowered, with a warning
  };
  for (const Case& c : kCases) {
    std::string warning;
    const int frames = FramesAtOnce(c.requested, c.frameMb << 20, c.freeMb << 20, c.processors,
                                    warning);
    EXPECT_EQ(frames, c.frames) << c.requested << " asked, " << c.processors << " processors";
    EXPECT_EQ(!warning.empty(), c.warns) << warning;
    if (c.warns) {
      EXPECT_EQ(warning, std::to_string(c.requested) + " frames at once need about " +
                             std::to_string(c.requested * c.frameMb) + " MB, more than the " +
                             std::to_string(c.freeMb) + " MB of memory free: rendering " +
                             std::to_string(c.frames) + " at once");
    }
  }
}

// A frame that needs more memory than the process may have is refused before it renders, in one
// line, and the earlier file stays. The command runs in a child with an address-space limit of
// what it maps now and 300 MB more; the 3000 x 3000 layer's result needs over a gigabyte.
constexpr const char* kTightMemoryVariable = "LUSTROVIA_TIGHT_MEMORY";

TEST(CliRender, FailuresKeepAnExistingOutput) {
  if (const char* out = std::getenv(kTightMemoryVariable)) {
    std::ifstream status("/proc/self/status");
    std::string line;
    rlim_t mapped = 0;
    while (std::getline(status, line)) {
      if (line.rfind("VmSize:", 0) == 0) mapped = std::stoull(line.substr(7)) * 1024;
    }
    rlimit limit{mapped + (rlim_t{300} << 20), mapped + (rlim_t{300} << 20)};
    setrlimit(RLIMIT_AS, &limit);
    const CliRun large =
        Cli(Join({"render", "--canvas", "3000x3000", "--threads", "2", "-o", out}, kTextLayer));
    const bool refused = large.code == 1 && Lines(large.err) == 1 &&
                         large.err.find("needs about") != std::string::npos &&
                         large.err.find("of memory free") != std::string::npos;
    std::_Exit(refused ? 0 : 3);
  }
  ScratchFolder folder;
  const std::string out = folder.File("out.png");
  std::ofstream(out) << "old";
  const int status = testing::RunTestInChild(kTightMemoryVariable, out);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the frame was not refused for its memory";
  const CliRun bad = Cli(Join({"render", "--set", "Bloom (%)=900", "-o", out}, kTextLayer));
  EXPECT_EQ(bad.code, 2);
  std::ifstream in(out);
  std::string text;
  in >> text;
  EXPECT_EQ(text, "old");
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{"out.png"});
}

// --background puts the result over an opaque colour; the letters stay as they were.
TEST(CliRender, BackgroundMakesTheResultOpaque) {
  ScratchFolder folder;
  const std::vector<std::string> base = Join({"render", "--canvas", "40x24"}, kTextLayer);
  ASSERT_EQ(Cli(Join(base, {"-o", folder.File("clear.png"), "--bits", "16"})).code, 0);
  ASSERT_EQ(
      Cli(Join(base, {"-o", folder.File("dark.png"), "--bits", "16", "--background", "#204060"}))
          .code,
      0);
  const RgbaImage clear = ReadPng(folder.File("clear.png"));
  const RgbaImage dark = ReadPng(folder.File("dark.png"));
  ASSERT_EQ(clear.width, dark.width);
  for (size_t i = 0; i < clear.pixels.size(); i += 4) {
    const float a = clear.pixels[i + 3];
    const float bg[3] = {0x20 / 255.0f, 0x40 / 255.0f, 0x60 / 255.0f};
    for (int c = 0; c < 3; ++c) {
      ASSERT_NEAR(dark.pixels[i + c], clear.pixels[i + c] * a + bg[c] * (1 - a), 2e-4);
    }
    ASSERT_EQ(dark.pixels[i + 3], 1.0f);
  }
}

// A fully transparent layer renders as a fully transparent result.
TEST(CliRender, TransparentLayerGivesATransparentResult) {
  ScratchFolder folder;
  WritePng(folder.File("clear.png"), RgbaImage(8, 6), 8);
  const CliRun run = Cli({"render", folder.File("clear.png"), "-o", folder.File("out.png")});
  ASSERT_EQ(run.code, 0) << run.err;
  const RgbaImage image = ReadPng(folder.File("out.png"));
  for (float v : image.pixels) ASSERT_EQ(v, 0.0f);
}

// A one-channel PFM: its size and values, top row first.
struct Pfm {
  int width = 0, height = 0;
  std::vector<float> values;
};

Pfm ReadPfm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  double scale = 0;
  Pfm p;
  in >> magic >> p.width >> p.height >> scale;
  in.get();
  EXPECT_EQ(magic, "Pf");
  EXPECT_LT(scale, 0.0);  // little-endian
  std::vector<float> bottomUp(static_cast<size_t>(p.width) * p.height);
  in.read(reinterpret_cast<char*>(bottomUp.data()),
          static_cast<std::streamsize>(bottomUp.size() * sizeof(float)));
  EXPECT_EQ(static_cast<size_t>(in.gcount()), bottomUp.size() * sizeof(float)) << path;
  EXPECT_EQ(in.peek(), EOF) << path;
  p.values.resize(bottomUp.size());
  for (int y = 0; y < p.height; ++y) {
    std::copy_n(bottomUp.begin() + static_cast<ptrdiff_t>(p.height - 1 - y) * p.width, p.width,
                p.values.begin() + static_cast<ptrdiff_t>(y) * p.width);
  }
  return p;
}

TEST(CliRender, DumpStagesOfTheModulesFrame) {
  const char* kStages[] = {"shape_alpha", "inside_distance", "filled_distance", "outside_distance",
                           "alpha_ramp",  "bevel_height",    "row_thickness",   "bevel_slope",
                           "opacity",     "glow_red",        "glow_green",      "glow_blue",
                           "bloom_red",   "bloom_green",     "bloom_blue"};
  TextLayerOptions text;
  text.text = "Lv";
  text.sizePixels = 20;
  const RgbaImage layer = RenderTextLayer(text);
  for (const char* style : {"metal", "chrome"}) {
    SCOPED_TRACE(style);
    ScratchFolder folder;
    fs::create_directory(folder.File("stages"));
    // The command itself fails when the linked core's frame differs from the module's.
    const CliRun run = Cli(Join({"render", "--style", style, "--bits", "16", "-o",
                                 folder.File("out.png"), "--dump-stages", folder.File("stages")},
                                kTextLayer));
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find("the frame they make equals the module's"), std::string::npos);
    std::ifstream info(folder.File("stages/frame.txt"));
    std::string word;
    float ox = 0, oy = 0, stroke = 0;
    int w = 0, h = 0;
    info >> word >> ox >> oy >> word >> w >> h >> word >> stroke;
    EXPECT_GT(stroke, 1.0f);
    std::map<std::string, Pfm> planes;
    for (const char* name : kStages) {
      planes[name] = ReadPfm(folder.File(std::string("stages/") + name + ".pfm"));
      EXPECT_EQ(planes[name].width, w) << name;
      EXPECT_EQ(planes[name].height, h) << name;
      EXPECT_TRUE(fs::exists(folder.File(std::string("stages/") + name + ".png"))) << name;
    }
    // The working image sits at its stated origin: its alpha is the layer's.
    const Pfm& alpha = planes["shape_alpha"];
    for (int y = 0; y < layer.height; ++y) {
      for (int x = 0; x < layer.width; ++x) {
        const int u = x - static_cast<int>(ox), v = y - static_cast<int>(oy);
        const float a = u >= 0 && u < w && v >= 0 && v < h ? alpha.values[v * w + u] : 0.0f;
        ASSERT_NEAR(a, layer.At(x, y)[3], 1.0 / 32768 + 1e-6) << x << "," << y;
      }
    }
    // Inside distances vanish exactly outside the shape; bloom and glow are never negative.
    for (size_t i = 0; i < alpha.values.size(); ++i) {
      EXPECT_EQ(planes["inside_distance"].values[i] > 0.0f, alpha.values[i] >= 0.5f) << i;
      for (const char* name : {"glow_red", "bloom_red", "bloom_blue"}) {
        ASSERT_GE(planes[name].values[i], 0.0f) << name;
      }
    }
    // Each preview's grey is its plane over the fixed range frame.txt states (a distance's
    // square root), to within the 8-bit rounding of half a step.
    struct Range {
      float lo, hi;
    };
    const std::map<std::string, Range> kExpected = {
        {"shape_alpha", {0, 1}},      {"opacity", {0, 1}},
        {"inside_distance", {0, 2 * stroke}}, {"bevel_height", {-stroke, stroke}},
        {"bevel_slope", {-2, 2}},     {"bloom_red", {0, 2}}};
    std::map<std::string, Range> stated;
    std::string line;
    while (std::getline(info, line)) {
      std::istringstream in(line);
      std::string name;
      Range r{};
      if (in >> word >> name >> r.lo >> r.hi && word == "preview") stated[name] = r;
    }
    EXPECT_EQ(stated.size(), std::size(kStages));
    for (const auto& [name, range] : kExpected) {
      SCOPED_TRACE(name);
      ASSERT_EQ(stated.count(name), 1u);
      EXPECT_NEAR(stated[name].lo, range.lo, 1e-4f);
      EXPECT_NEAR(stated[name].hi, range.hi, 1e-4f);
      const RgbaImage preview = ReadPng(folder.File("stages/" + name + ".png"));
      const bool root = name == "inside_distance";
      for (int i = 0; i < w * h; ++i) {
        const float v = root ? std::sqrt(planes[name].values[i]) : planes[name].values[i];
        const float grey = std::clamp((v - range.lo) / (range.hi - range.lo), 0.0f, 1.0f);
        ASSERT_NEAR(preview.pixels[4 * i], grey, 0.5f / 255 + 1e-4f) << i;
      }
    }
  }
}

TEST(ContactSheetLabels, EachTileIsLabelledUnderItsThumbnail) {
  // Two 40 x 10 opaque grey thumbnails; the first labelled, the second not.
  Thumbnail a;
  a.present = true;
  a.image = RgbaImage(40, 10);
  for (size_t i = 0; i < a.image.pixels.size(); ++i) a.image.pixels[i] = (i % 4 == 3) ? 1 : 0.5f;
  Thumbnail b = a;
  a.label = FrameLabel(12, 0.5);
  EXPECT_EQ(a.label, "frame 12  0.50 s");
  const RgbaImage sheet = ContactSheet({a, b});
  // Cells of the shape's box padded by 4 on each side, then the 16-pixel label strip.
  const int cellW = 40 + 8, imageH = 10 + 8, cellH = imageH + 16;
  ASSERT_EQ(sheet.width, 4 + 2 * (cellW + 4));
  ASSERT_EQ(sheet.height, 4 + cellH + 4);
  auto brightest = [&](int cell) {
    float most = 0;
    for (int y = 4 + imageH; y < 4 + cellH; ++y) {
      for (int x = 4 + cell * (cellW + 4); x < 4 + cell * (cellW + 4) + cellW; ++x) {
        most = std::max(most, sheet.At(x, y)[0]);
      }
    }
    return most;
  };
  EXPECT_GT(brightest(0), 0.5f);   // the label's light grey on the dark strip
  EXPECT_EQ(brightest(1), 0.08f);  // no label: the sheet's background
}

TEST(CliSequence, FramesInParallelWithAContactSheet) {
  ScratchFolder folder;
  const CliRun run = Cli(Join(
      {"sequence", "-o", folder.File("f_%03d.png"), "--fps", "12", "--duration", "0.25",
       "--parallel-frames", "2", "--contact-sheet", folder.File("sheet.png"), "--canvas", "48x32"},
      kTextLayer));
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(folder.Entries(),
            (std::vector<std::string>{"f_000.png", "f_001.png", "f_002.png", "sheet.png"}));
  // One plain line per frame, then the summary lines.
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 3 + 2) << run.out;
  const RgbaImage first = ReadPng(folder.File("f_000.png"));
  const RgbaImage last = ReadPng(folder.File("f_002.png"));
  ASSERT_EQ(first.width, last.width);
  EXPECT_GT(MeanDifference(first, last), 0.005);
  // Three frames tile as two columns and two rows over a dark background: three cells show
  // the metal, the fourth stays empty.
  const RgbaImage sheet = ReadPng(folder.File("sheet.png"));
  ASSERT_EQ((sheet.width - 4) % 2, 0);
  ASSERT_EQ((sheet.height - 4) % 2, 0);
  const int cellW = (sheet.width - 4) / 2, cellH = (sheet.height - 4) / 2;
  for (int cell = 0; cell < 4; ++cell) {
    float brightest = 0;
    for (int y = 0; y < cellH; ++y) {
      for (int x = 0; x < cellW; ++x) {
        const float* p = sheet.At(4 + (cell % 2) * cellW + x, 4 + (cell / 2) * cellH + y);
        EXPECT_EQ(p[3], 1.0f);
        brightest = std::max(brightest, p[1]);
      }
    }
    if (cell < 3) {
      EXPECT_GT(brightest, 0.3f) << "cell " << cell;
    } else {
      EXPECT_LT(brightest, 0.1f) << "cell " << cell;
    }
  }

  // The same frames rendered one at a time are the same images.
  const CliRun serial = Cli(Join({"sequence", "-o", folder.File("s_%d.png"), "--fps", "12",
                                  "--frames", "2-2", "--canvas", "48x32"},
                                 kTextLayer));
  ASSERT_EQ(serial.code, 0) << serial.err;
  EXPECT_EQ(ReadPng(folder.File("s_2.png")).pixels, last.pixels);
}

// The same layer given as a PNG and as a linear OpenEXR renders the same look: the linear
// output (tagged sRGB / Rec. 709, D65) encoded back equals the display-valued output. The
// layer's EXR copy is half floats, so its colour and alpha differ from the PNG's by up to one
// half-float rounding, 2^-11 of a value up to 1; the frame keeps within that (measured worst
// 4.6e-4).
TEST(CliColour, LinearExrLayerRoundTrips) {
  ScratchFolder folder;
  TextLayerOptions text;
  text.text = "Lv";
  text.sizePixels = 20;
  RgbaImage layer = RenderTextLayer(text);
  for (size_t i = 0; i < layer.pixels.size(); i += 4) {  // a colour of its own, not white
    layer.pixels[i] = 0.8f;
    layer.pixels[i + 1] = 0.35f;
  }
  WritePng(folder.File("layer.png"), layer, 8);
  WriteExr(folder.File("layer.exr"), ReadPng(folder.File("layer.png")), ExrPrecision::kHalf);
  const std::vector<std::string> base = {"render", "--bits", "32", "--threads", "2"};
  const CliRun display = Cli(Join(base, {folder.File("layer.png"), "--exr-values", "display", "-o",
                                         folder.File("display.exr")}));
  const CliRun linear =
      Cli(Join(base, {folder.File("layer.exr"), "-o", folder.File("linear.exr")}));
  ASSERT_EQ(display.code, 0) << display.err;
  ASSERT_EQ(linear.code, 0) << linear.err;
  auto in = OIIO::ImageInput::open(folder.File("linear.exr"));
  ASSERT_TRUE(in);
  const OIIO::ParamValue* tag = in->spec().find_attribute("chromaticities");
  ASSERT_NE(tag, nullptr);
  const float* xy = static_cast<const float*>(tag->data());
  const float kRec709[8] = {0.64f, 0.33f, 0.30f, 0.60f, 0.15f, 0.06f, 0.3127f, 0.3290f};
  for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(xy[i], kRec709[i]);
  const RgbaImage a = ReadPlaced(folder.File("linear.exr")).image;
  const RgbaImage b = ReadPlaced(folder.File("display.exr"), {}, ExrValues::kDisplay).image;
  ASSERT_EQ(a.width, b.width);
  ASSERT_EQ(a.height, b.height);
  double worst = 0.0;
  for (size_t i = 0; i < a.pixels.size(); i += 4) {
    for (int ch = 0; ch < 4; ++ch) {
      worst = std::max(worst, std::fabs(static_cast<double>(a.pixels[i + ch]) * a.pixels[i + 3] -
                                        static_cast<double>(b.pixels[i + ch]) * b.pixels[i + 3]));
    }
  }
  EXPECT_LT(worst, 1.0 / 2048.0);
  // The linear file really holds decoded values: the mid-tones sit well below their encoding.
  const RgbaImage raw = ReadPlaced(folder.File("linear.exr"), {}, ExrValues::kDisplay).image;
  double sumRaw = 0.0, sumEncoded = 0.0;
  for (size_t i = 0; i < raw.pixels.size(); i += 4) {
    sumRaw += raw.pixels[i] * raw.pixels[i + 3];
    sumEncoded += a.pixels[i] * a.pixels[i + 3];
  }
  EXPECT_LT(sumRaw, 0.8 * sumEncoded);
  std::cout << "linear round trip: worst premultiplied difference " << worst << "\n";
}

// A numbered input renders each output frame from the input frame of its number, at time
// (N - start) / fps: the same image as `render` of that input frame at that time. PNG and
// OpenEXR inputs, printf and hash numbering.
TEST(CliSequence, NumberedInputFramesFromAStartFrame) {
  ScratchFolder folder;
  const char* kLetters[] = {"A", "V", "L"};
  for (int k = 0; k < 3; ++k) {
    TextLayerOptions text;
    text.text = kLetters[k];
    text.sizePixels = 20;
    text.canvasWidth = 32;
    text.canvasHeight = 24;
    const RgbaImage layer = RenderTextLayer(text);
    const std::string number = std::to_string(1001 + k);
    WritePng(folder.File("in/a_" + number + ".png"), layer, 8);
    WriteExr(folder.File("in/b_" + number + ".exr"), layer, ExrPrecision::kFloat);
  }
  struct Case {
    const char* input;
    const char* output;
  };
  const Case kCases[] = {{"in/a_%04d.png", "out/a_%04d.png"}, {"in/b_####.exr", "out/b_####.png"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.input);
    const CliRun run =
        Cli({"sequence", folder.File(c.input), "-o", folder.File(c.output), "--fps", "12",
             "--start-frame", "1001", "--duration", "0.25", "--parallel-frames", "2"});
    ASSERT_EQ(run.code, 0) << run.err;
    const FramePattern in = FramePattern::Parse(folder.File(c.input));
    const FramePattern out = FramePattern::Parse(folder.File(c.output));
    for (int k : {0, 2}) {
      const CliRun one = Cli({"render", in.Name(1001 + k), "--time", std::to_string(k / 12.0), "-o",
                              folder.File("one.png")});
      ASSERT_EQ(one.code, 0) << one.err;
      EXPECT_EQ(ReadPng(out.Name(1001 + k)).pixels, ReadPng(folder.File("one.png")).pixels) << k;
    }
    EXPECT_GT(MeanDifference(ReadPng(out.Name(1001)), ReadPng(out.Name(1002))), 0.01);
  }
}

// --skip-existing leaves the frames already written and renders the rest; a missing input frame
// is named before anything renders; an input frame of another size stops the sequence.
TEST(CliSequence, ResumingAndMissingOrMismatchedInputFrames) {
  ScratchFolder folder;
  const RgbaImage layer = RenderTextLayer({"A", kDefaultFontPath, 20.0, 32, 24});
  for (int f : {1, 2, 4}) WritePng(folder.File("in_" + std::to_string(f) + ".png"), layer, 8);
  WritePng(folder.File("in_5.png"), RgbaImage(16, 16), 8);
  std::ofstream(folder.File("out_2.png")) << "old";
  const CliRun resumed = Cli({"sequence", folder.File("in_%d.png"), "-o", folder.File("out_%d.png"),
                              "--frames", "1-2", "--skip-existing"});
  ASSERT_EQ(resumed.code, 0) << resumed.err;
  EXPECT_NE(resumed.out.find("skipped 1 that exist"), std::string::npos) << resumed.out;
  EXPECT_GT(ReadPng(folder.File("out_1.png")).width, layer.width);
  std::ifstream old(folder.File("out_2.png"));
  std::string text;
  old >> text;
  EXPECT_EQ(text, "old");

  struct Case {
    const char* frames;
    const char* message;
  };
  const Case kCases[] = {
      {"1-4", "cannot read input frame 3: '"},
      {"4-5", "is not the first frame's 32x24"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.frames);
    const CliRun run = Cli({"sequence", folder.File("in_%d.png"), "-o", folder.File("bad_%d.png"),
                            "--frames", c.frames, "--parallel-frames", "1"});
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(Lines(run.err), 1u) << run.err;
    for (const std::string& name : folder.Entries()) {
      if (name.rfind("bad_", 0) == 0) {
        EXPECT_EQ(name, "bad_4.png");  // only the whole frame before the mismatch
      }
    }
  }
}

// Output folders that do not exist yet are made for the frames, the sequence, its contact sheet
// and the stage dump.
TEST(CliOutput, MissingFoldersAreMade) {
  ScratchFolder folder;
  const CliRun render = Cli(
      Join({"render", "-o", folder.File("a/b/out.exr"), "--dump-stages", folder.File("c/stages")},
           kTextLayer));
  ASSERT_EQ(render.code, 0) << render.err;
  const CliRun sequence = Cli(Join({"sequence", "-o", folder.File("d/e/f_%02d.png"), "--frames",
                                    "0-1", "--contact-sheet", folder.File("g/sheet.png")},
                                   kTextLayer));
  ASSERT_EQ(sequence.code, 0) << sequence.err;
  for (const char* name :
       {"a/b/out.exr", "c/stages/frame.txt", "d/e/f_00.png", "d/e/f_01.png", "g/sheet.png"}) {
    EXPECT_TRUE(fs::is_regular_file(folder.File(name))) << name;
  }
}

namespace framing {

// A written file's windows as OpenImageIO reads them: the data window (the written rectangle)
// and the display window (the layer).
struct Windows {
  int x = 0, y = 0, width = 0, height = 0;
  int layerWidth = 0, layerHeight = 0;
};

Windows WindowsOf(const std::string& path) {
  auto in = OIIO::ImageInput::open(path);
  if (!in) return {};
  const OIIO::ImageSpec& s = in->spec();
  return {s.x, s.y, s.width, s.height, s.full_width, s.full_height};
}

// The data window's pixels as straight display values (a linear EXR encoded back).
RgbaImage DataWindowOf(const std::string& path) { return ReadPlaced(path).image; }

// Each crop writes its rectangle at its place in the layer, in the EXR windows, in the PNG
// offset and in the printed line, with the pixels the full result has there.
TEST(CliFraming, CropsKeepTheirPlaceInTheLayer) {
  ScratchFolder folder;
  const std::vector<std::string> base =
      Join({"render", "--canvas", "48x24", "--threads", "2"}, kTextLayer);
  const CliRun full = Cli(Join(base, {"-o", folder.File("full.exr")}));
  ASSERT_EQ(full.code, 0) << full.err;
  const Windows f = WindowsOf(folder.File("full.exr"));
  const RgbaImage whole = DataWindowOf(folder.File("full.exr"));
  ASSERT_LT(f.x, -3);
  ASSERT_EQ(f.width, 48 - 2 * f.x);
  ASSERT_EQ(f.layerWidth, 48);
  ASSERT_EQ(f.layerHeight, 24);

  struct Case {
    const char* crop;
    Windows expected;  // {0, 0, 0, 0}: the covered box, found from the full result
  };
  const Case kCases[] = {
      {"layer", {0, 0, 48, 24, 48, 24}},
      {"20x10-6+3", {-6, 3, 20, 10, 48, 24}},
      {"10x10+40-12", {40, -12, 10, 10, 48, 24}},  // partly beyond the result: transparent there
      {"content", {}},
  };
  for (const Case& c : kCases) {
    for (const char* ending : {".exr", ".png"}) {
      const std::string name = std::string("crop_") + c.crop + ending;
      SCOPED_TRACE(name);
      const CliRun run = Cli(Join(base, {"--crop", c.crop, "-o", folder.File(name)}));
      ASSERT_EQ(run.code, 0) << run.err;
      const Windows w = WindowsOf(folder.File(name));
      if (c.expected.width > 0) {
        EXPECT_EQ(w.x, c.expected.x);
        EXPECT_EQ(w.y, c.expected.y);
        EXPECT_EQ(w.width, c.expected.width);
        EXPECT_EQ(w.height, c.expected.height);
      }
      if (std::string(ending) == ".exr") {
        EXPECT_EQ(w.layerWidth, 48);
        EXPECT_EQ(w.layerHeight, 24);
      }
      EXPECT_EQ(PrintedOffset(run.out).h, w.x);
      EXPECT_EQ(PrintedOffset(run.out).v, w.y);
      EXPECT_NE(
          run.out.find(std::to_string(w.width) + " x " + std::to_string(w.height) + " pixels"),
          std::string::npos)
          << run.out;
      // The written pixels are the full result's at the same layer place (the PNG's within
      // half an 8-bit step of the half-float EXR's); the covered box holds every covered pixel
      // and touches each of its edges.
      const RgbaImage got = DataWindowOf(folder.File(name));
      ASSERT_EQ(got.width, w.width);
      const double tolerance = std::string(ending) == ".png" ? 0.5 / 255.0 + 1e-3 : 1e-6;
      int edges[4] = {0, 0, 0, 0};
      for (int y = f.y; y < f.y + f.height; ++y) {
        for (int x = f.x; x < f.x + f.width; ++x) {
          const bool inside = x >= w.x && x < w.x + w.width && y >= w.y && y < w.y + w.height;
          const float* want = whole.At(x - f.x, y - f.y);
          if (std::string(c.crop) == "content" && want[3] > 0.0f) {
            ASSERT_TRUE(inside) << x << "," << y;
            edges[0] += x == w.x;
            edges[1] += x == w.x + w.width - 1;
            edges[2] += y == w.y;
            edges[3] += y == w.y + w.height - 1;
          }
          if (!inside) continue;
          const float* p = got.At(x - w.x, y - w.y);
          for (int ch = 0; ch < 4; ++ch) {
            ASSERT_NEAR(p[ch] * p[3], want[ch] * want[3], tolerance) << x << "," << y;
          }
        }
      }
      if (std::string(c.crop) == "content") {
        for (int e : edges) EXPECT_GT(e, 0);
      }
    }
  }
}

// A layer with nothing on it: --crop content writes the transparent layer rectangle and warns.
TEST(CliFraming, ContentCropOfAnEmptyResultWritesTheLayer) {
  ScratchFolder folder;
  WritePng(folder.File("clear.png"), RgbaImage(8, 6), 8);
  const CliRun run =
      Cli({"render", folder.File("clear.png"), "--crop", "content", "-o", folder.File("out.exr")});
  ASSERT_EQ(run.code, 0) << run.err;
  // One line for the input with no opaque pixel, one for the crop that fell back to the layer.
  EXPECT_NE(run.err.find("has no opaque pixel"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("--crop content wrote the layer's rectangle"), std::string::npos);
  EXPECT_EQ(Lines(run.err), 2u) << run.err;
  const Windows w = WindowsOf(folder.File("out.exr"));
  EXPECT_EQ(w.x, 0);
  EXPECT_EQ(w.y, 0);
  EXPECT_EQ(w.width, 8);
  EXPECT_EQ(w.height, 6);
  for (float v : ReadImage(folder.File("out.exr")).pixels) ASSERT_EQ(v, 0.0f);
}

}  // namespace framing

}  // namespace
}  // namespace lustrovia::cli
