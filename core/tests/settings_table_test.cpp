// The table of settings: every row set, written to a job and read back the
// same; job keys known and refused by the table; a job's module file refused
// unless allowed.
#include "core/settings_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

#include "core/messages.h"
#include "core/parse_error.h"
#include "core/render_settings.h"

namespace {

using core::RenderSettings;

// Tracks by parameter name: a job holds them as an object's keys.
std::vector<core::ParamTrack> ByName(const RenderSettings& s) {
  // Only the ParamTrack of each entry is copied, so the entry's other members take no part in the
  // comparison. Sorting makes the order in which tracks were added irrelevant. std::sort does not
  // keep equal elements in order, so the pairing is only fixed when the names are unique.
  std::vector<core::ParamTrack> tracks;
  for (const RenderSettings::Track& t : s.tracks) tracks.push_back(t.track);
  std::sort(tracks.begin(), tracks.end(),
            [](const core::ParamTrack& x, const core::ParamTrack& y) { return x.name < y.name; });
  return tracks;
}

// What a job carries of a setting; tracks by their contents, not by where
// they were read from.
void ExpectSameSettings(const RenderSettings& a, const RenderSettings& b) {
  EXPECT_EQ(a.plugin, b.plugin);
  EXPECT_EQ(a.input, b.input);
  EXPECT_EQ(a.output, b.output);
  EXPECT_EQ(a.depth, b.depth);
  EXPECT_EQ(a.highQuality, b.highQuality);
  EXPECT_EQ(a.downsample, b.downsample);
  EXPECT_EQ(a.pixelAspect.num, b.pixelAspect.num);
  EXPECT_EQ(a.pixelAspect.den, b.pixelAspect.den);
  EXPECT_EQ(a.threads, b.threads);
  // If only one side had a frame range, the reads through the optionals below would be undefined,
  // so a mismatch returns here. ASSERT leaves only this helper; the calling test goes on.
  ASSERT_EQ(a.frames.has_value(), b.frames.has_value());
  if (a.frames) {
    EXPECT_EQ(a.frames->first, b.frames->first);
    EXPECT_EQ(a.frames->last, b.frames->last);
  }
  EXPECT_EQ(a.fpsNum, b.fpsNum);
  EXPECT_EQ(a.fpsDen, b.fpsDen);
  EXPECT_EQ(a.masks, b.masks);
  EXPECT_EQ(a.compression, b.compression);
  EXPECT_EQ(a.codec, b.codec);
  EXPECT_EQ(a.audio, b.audio);
  EXPECT_EQ(a.inputColorspace, b.inputColorspace);
  EXPECT_EQ(a.inputRange, b.inputRange);
  const std::vector<core::ParamTrack> tracksA = ByName(a), tracksB = ByName(b);
  // The loop indexes both lists by the length of the first, so unequal lengths must stop the
  // comparison here.
  ASSERT_EQ(tracksA.size(), tracksB.size());
  for (size_t i = 0; i < tracksA.size(); ++i) {
    const core::ParamTrack &ta = tracksA[i], &tb = tracksB[i];
    EXPECT_EQ(ta.name, tb.name);
    // The same guard for the keys, with the track's name printed to tell which track differs.
    ASSERT_EQ(ta.keys.size(), tb.keys.size()) << ta.name;
    for (size_t k = 0; k < ta.keys.size(); ++k) {
      // A key's frame and value are compared; its third member is not.
      EXPECT_EQ(ta.keys[k].frame, tb.keys[k].frame) << ta.name;
      EXPECT_EQ(ta.keys[k].value, tb.keys[k].value) << ta.name;
    }
  }
}

// The job goes through text and back, so the JSON writer and parser take part as well as the
// table. The last argument is the folder that relative paths are resolved against: the module test
// at the end turns ./x.so into /jobs/x.so with it.
RenderSettings ReadBack(const nlohmann::ordered_json& job) {
  return core::SettingsFromJobText(job.dump(), "job", "/jobs");
}

// Every setting away from its default, through the table's names.
TEST(SettingsTable, EverySettingSurvivesAJob) {
  // A list of pairs rather than a map, because mask and set each appear twice.
  const std::pair<const char*, const char*> given[] = {{"plugin", "orrelin"},
                                                       {"input", "/in/f_%04d.png"},
                                                       {"output", "/out/o.mkv"},
                                                       {"frames", "3-40"},
                                                       {"fps", "30000/1001"},
                                                       {"quality", "low"},
                                                       {"resolution", "third"},
                                                       {"pixel_aspect", "10/11"},
                                                       {"depth", "16"},
                                                       {"threads", "3"},
                                                       {"compression", "zip:4"},
                                                       {"codec", "ffv1"},
                                                       {"audio", "off"},
                                                       {"input_colorspace", "bt709"},
                                                       {"input_range", "pc"},
                                                       {"mask", "M 0 0 L 10 0"},
                                                       {"mask", "@/masks/a.svg"},
                                                       {"set", "Angle=12.5"},
                                                       {"set", "Fill=Mirrored Tile"}};
  RenderSettings s;
  // Collects the names used, for the coverage check below; a name given twice counts once.
  std::set<std::string> named;
  for (const auto& [name, text] : given) {
    core::SetSetting(s, name, text, "--opt");
    named.insert(name);
  }
  // These two tracks are pushed straight into the settings, not through SetSetting. The fractional
  // frame 40.5 would fail the frame comparison if a job kept whole frames only.
  s.tracks.push_back({{"Amount", {{1, "0", ""}, {40.5, "100", ""}}}, "", ""});
  s.tracks.push_back({{"Center", {{5, "1,2", ""}}}, "", ""});  // one key, not at frame 0
  // Each row with a job key is set above, so a row added to the table is
  // added here too.
  for (const core::Setting& row : core::SettingsTable()) {
    // A row without a job key never reaches a job, so it need not be in the list above.
    if (!row.jobKey.empty()) {
      EXPECT_TRUE(named.count(row.name)) << row.name;
    }
  }
  const nlohmann::ordered_json job = core::JobOf(s);
  ExpectSameSettings(s, ReadBack(job));
  // And a job read, written and read again.
  const RenderSettings again = ReadBack(job);
  // This time the settings being written came from a job and not from options, so whatever form
  // the reader stores must itself survive writing.
  ExpectSameSettings(again, ReadBack(core::JobOf(again)));
}

// Whole strings are compared, so the order of the keys is pinned as well as their presence.
// Quality, masks and params appear although nothing here sets them: these are written even at
// their defaults.
TEST(SettingsTable, DefaultsAreLeftOutAndFrontsChooseTheKeys) {
  RenderSettings s;
  s.plugin = "tessavane";
  s.input = "in.png";
  // Held as the divisor 2, written to the job as the word half.
  s.downsample = 2;
  EXPECT_EQ(core::JobOf(s).dump(), R"({"plugin":"tessavane","input":"in.png","quality":"high",)"
                                   R"("resolution":"half","masks":[],"params":{}})");
  // Keys left out must read back as the defaults they stood for, and half must come back as 2.
  ExpectSameSettings(s, core::SettingsFromJobText(core::JobOf(s).dump(), "job", ""));
  // A preview's job keeps no output and no reduced resolution of its own.
  s.output = "out.png";
  // Set together with the output to show that the preview leaves keys out selectively: codec stays
  // in the job, while output and the resolution do not.
  s.codec = "ffv1";
  EXPECT_EQ(core::JobOf(s, core::kPreviewFront).dump(),
            R"({"plugin":"tessavane","input":"in.png","quality":"high",)"
            R"("codec":"ffv1","masks":[],"params":{}})");
}

// Lookups are compared by address, so they must return the table's own row and not a copy, and
// SettingsTable must hand out the same rows on each call.
TEST(SettingsTable, RowsAreFoundByNameKeyAndFlag) {
  std::set<std::string> names, keys, flags;
  for (const core::Setting& row : core::SettingsTable()) {
    // insert reports false in second for a name already seen. Two rows with one name would leave
    // one of them out of FindSetting's reach.
    EXPECT_TRUE(names.insert(row.name).second) << row.name;
    EXPECT_EQ(core::FindSetting(row.name), &row);
    // Required of each row, including those without a job key. ASSERT ends the test at the first
    // row that lacks one.
    ASSERT_NE(row.set, nullptr) << row.name;
    ASSERT_NE(row.write, nullptr) << row.name;
    // Several rows may have an empty key, so these are skipped and do not count as duplicates.
    if (!row.jobKey.empty()) {
      EXPECT_TRUE(keys.insert(row.jobKey).second) << row.jobKey;
      EXPECT_EQ(core::FindJobKey(row.jobKey), &row);
      // A row that goes into a job must say what kind of field it is; monostate is the alternative
      // that says nothing.
      EXPECT_FALSE(std::holds_alternative<std::monostate>(row.jobField)) << row.name;
    }
    if (!row.flags.empty()) {
      // Uniqueness is checked on the name FlagName works out, not on the row's raw flags text.
      EXPECT_TRUE(flags.insert(core::FlagName(row)).second) << row.name;
    }
  }
  // The result is dereferenced unchecked, so input and pixel_aspect must stay in the table. The
  // second shows the underscore turned into a hyphen.
  EXPECT_EQ(core::FlagName(*core::FindSetting("input")), "-i");
  EXPECT_EQ(core::FlagName(*core::FindSetting("pixel_aspect")), "--pixel-aspect");
  // An unknown name gives null, not an exception or the nearest match.
  EXPECT_EQ(core::FindSetting("speed"), nullptr);
  EXPECT_EQ(core::FindJobKey(""), nullptr);
  EXPECT_EQ(core::FindJobKey("writers"), nullptr);  // the command line's only
}

// A job's keys are the table's: each is read, any other refused, naming them.
TEST(SettingsTable, JobKeysAreTheTables) {
  // The expected list is built from JobKeys in its own order, so adding a row does not break this
  // test. Keys a and b would give "a", "b".
  std::string keys;
  for (std::string_view key : core::JobKeys()) {
    keys += (keys.empty() ? "" : ", ") + std::string("\"") + std::string(key) + "\"";
  }
  try {
    core::SettingsFromJobText(R"({"writers": 2})", "job.json", "");
    // Reached only when nothing was thrown; FAIL records the failure and leaves the test.
    FAIL() << "accepted";
  } catch (const core::ParseError& e) {
    // The message puts the caller's label first, then the path of the key within the JSON, then
    // the reason.
    EXPECT_EQ(std::string(e.what()),
              "job.json: /writers: unknown key \"writers\" (the keys are " + keys + ")");
  }
  try {
    // Here the key is known and its value is refused. The JSON number 7 is shown as the text '7',
    // after the label and the key.
    core::SettingsFromJobText(R"({"depth": 7})", "job file 'a.json'", "");
    FAIL() << "accepted";
  } catch (const core::ToolError& e) {
    EXPECT_EQ(std::string(e.what()),
              "job file 'a.json': \"depth\" '7': the depth is 8, 16 or 32 (float)");
  }
}

TEST(SettingsTable, AJobsModuleFileIsRefusedUnlessAllowed) {
  const char* job = R"({"plugin": "./x.so", "input": "in.png"})";
  try {
    core::SettingsFromJobText(job, "job file 'a.json'", "/jobs");
    FAIL() << "accepted";
  } catch (const core::ToolError& e) {
    // The exit code is part of the contract too: the refusal is reported as a usage error.
    EXPECT_EQ(e.exitCode(), core::kExitUsage);
    EXPECT_EQ(std::string(e.what()),
              "job file 'a.json': \"plugin\" './x.so' is a module file, which would run its "
              "code; a job file names plug-ins by name (`fxhost list`), unless "
              "--allow-job-modules is given");
  }
  const RenderSettings allowed =
      core::SettingsFromJobText(job, "job file 'a.json'", "/jobs", core::JobModules::kAllowed);
  // Once allowed, the path is joined to the job's folder for loading, while jobPlugin keeps the
  // text as the job wrote it.
  EXPECT_EQ(allowed.plugin, "/jobs/x.so");
  EXPECT_EQ(allowed.jobPlugin, "./x.so");
  // A plain name needs no permission and is not joined to the folder: it stays orrelin, not
  // /jobs/orrelin.
  EXPECT_EQ(core::SettingsFromJobText(R"({"plugin": "orrelin"})", "job", "/jobs").plugin,
            "orrelin");
}

}  // namespace
