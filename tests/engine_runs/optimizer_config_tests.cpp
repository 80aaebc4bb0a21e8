// The optimizer configuration dialog's values: shown, corrected and stored.
#include "desk/workflow/optimizerconfig.h"

#include <cmath>
#include "tests/engine_runs/engine_fixture.h"

namespace corv::desk::test {
namespace {

// Drives the dialog's round trip: optimizerConfigFromSettings turns the settings into box texts, a
// test edits those texts, and applyOptimizerConfig checks them and either writes them all back or
// reports and writes none. The settings behind s() are shared by the cases of a test, so the table
// tests put the defaults back before each case.
class OptimizerConfigTest : public EngineTest {};

TEST_F(OptimizerConfigTest, TheSettingsAsTheDialogShowsThem) {
  // Nothing is set beforehand, so these are the defaults as the fixture leaves them. The other
  // tests lean on the same values when they check that a setting did not change.
  const OptimizerConfigValues v = optimizerConfigFromSettings(s());
  EXPECT_EQ(v.metric, 1);
  EXPECT_EQ(v.strategy, 0);
  EXPECT_EQ(v.tolerance1, "0.05");
  // The boxes hold text, so the spelling is part of the expectation: a small tolerance comes out
  // in exponent form, not as 0.000001.
  EXPECT_EQ(v.tolerance2, "1E-06");
  EXPECT_EQ(v.maxEvaluations, "0");
  EXPECT_EQ(v.pause, "0");
  // The order is fixed by index: CYaw and CPitch, then CX, CY and CZ, then the lens a,b,c, then
  // the lens FOV. Whole factors still carry one decimal.
  EXPECT_EQ(v.scaleFactors, (std::array<std::string, 4>{"10.0", "100.0", "100.0", "10.0"}));
  // By index: data points to collect, data points to analyze, downsample iterations, overexposure
  // threshold, underexposure threshold, region count. Code that edits a box picks it by this
  // position.
  EXPECT_EQ(v.photometric, (std::array<std::string, 6>{"320", "32", "2", "250", "5", "16"}));
}

TEST_F(OptimizerConfigTest, OkTakesEachValueAsItsBoxShowsIt) {
  struct Case {
    std::function<void(OptimizerConfigValues&)> edit;
    // Reads the settings when called, not when the table is built, so it sees what
    // applyOptimizerConfig has just stored.
    std::function<bool()> stored;
    const char* what;
  } cases[] = {
      {[](auto& v) { v.tolerance1 = "1"; }, [this] { return s().optimizerFTol1 == 1; }, "tolerance 1"},
      {[](auto& v) { v.tolerance1 = "0,02"; }, [this] { return s().optimizerFTol1 == 0.02; }, "a decimal comma"},
      {[](auto& v) { v.tolerance2 = "-0"; },
       [this] { return s().optimizerFTol2 == 0 && !std::signbit(s().optimizerFTol2); }, "minus zero"},
      {[](auto& v) { v.maxEvaluations = "2e3"; }, [this] { return s().optimizerMaxFev == 2000; }, "an exponent"},
      {[](auto& v) { v.pause = "30"; }, [this] { return s().optimizerPause == 30; }, "pause of 30"},
      {[](auto& v) { v.scaleFactors[2] = "0.01"; }, [this] { return s().optimizerLensabcScaleFactor == 0.01; }, "a,b,c"},
      {[](auto& v) { v.scaleFactors[3] = "2,55"; }, [this] { return s().optimizerLensFOVScaleFactor == 2.55; },
       "FOV 2,55"},
      {[](auto& v) { v.strategy = 2, v.metric = 0; },
       [this] { return s().optimizerStrategy == 2 && s().optimizerMetric == 0; }, "option buttons"},
      {[](auto& v) { v.photometric[5] = "24"; }, [this] { return s().photometricRegionCount == 24; }, "regions"},
  };
  // Each accepted spelling is checked as a number: "0,02" must give 0.02 and "2e3" must give 2000.
  // For "-0" the comparison with 0 is not enough, because negative zero equals zero; std::signbit
  // tells the two apart.
  for (const Case& c : cases) {
    s().setDefaults();
    OptimizerConfigValues v = optimizerConfigFromSettings(s());
    c.edit(v);
    EXPECT_TRUE(applyOptimizerConfig(v, s())) << c.what;
    EXPECT_TRUE(c.stored()) << c.what;
  }
  // The recorded dialogs are not cleared between the cases, so this one check covers all the edits
  // above.
  EXPECT_TRUE(messages().empty());
  // A scale factor shows every decimal it holds (and one at least).
  OptimizerConfigValues v = optimizerConfigFromSettings(s());
  // Stored as numbers and shown again, "2,55" comes back with a point and "100" gains its decimal.
  // 1e30 is written out in full with zeros after the leading 1, although the nearest double is not
  // exactly that number, so the text must not come from printing the double's exact value.
  v.scaleFactors = {"2,55", "100", "1e30", "0.125"};
  ASSERT_TRUE(applyOptimizerConfig(v, s()));
  EXPECT_EQ(optimizerConfigFromSettings(s()).scaleFactors,
            (std::array<std::string, 4>{"2.55", "100.0", "1000000000000000000000000000000.0", "0.125"}));
}

// Taking the values is all or nothing: one refused box leaves the settings as they were, including
// boxes that were valid. The table sits on the limits where it can, for example 8193 refused and
// 8192 taken, or an underexposure threshold of 250 refused against the default overexposure
// threshold of 250 and 249 taken.
TEST_F(OptimizerConfigTest, AFieldThatCannotBeTakenIsNamedAndNoFieldIsTaken) {
  struct Case {
    std::function<void(OptimizerConfigValues&)> edit;
    // The whole text is compared, including the range and the box's content quoted just as typed.
    const char* message;  // nullptr: taken
  } cases[] = {
      {[](auto& v) { v.tolerance1 = "1.5"; }, "The strategy 1 tolerance must be a number from 0 to 1, not \"1.5\"."},
      {[](auto& v) { v.tolerance1 = "abc"; }, "The strategy 1 tolerance must be a number from 0 to 1, not \"abc\"."},
      {[](auto& v) { v.tolerance2 = "1e400"; }, "The strategy 2 tolerance must be a number from 0 to 1, not \"1e400\"."},
      {[](auto& v) { v.tolerance2 = "-0.1"; }, "The strategy 2 tolerance must be a number from 0 to 1, not \"-0.1\"."},
      {[](auto& v) { v.maxEvaluations = "1e400"; },
       "The maximum number of evaluations must be a whole number from 0 to 2147483647, not \"1e400\"."},
      {[](auto& v) { v.maxEvaluations = "7.6xyz"; },
       "The maximum number of evaluations must be a whole number from 0 to 2147483647, not \"7.6xyz\"."},
      {[](auto& v) { v.maxEvaluations = "-5"; },
       "The maximum number of evaluations must be a whole number from 0 to 2147483647, not \"-5\"."},
      {[](auto& v) { v.pause = "45"; },
       "The pause after completion (seconds) must be a whole number from 0 to 30, not \"45\"."},
      {[](auto& v) { v.pause = "3abc"; },
       "The pause after completion (seconds) must be a whole number from 0 to 30, not \"3abc\"."},
      {[](auto& v) { v.scaleFactors[0] = "-0"; },
       "The CYaw, CPitch scale factor must be a number of at least 0.01, not \"-0\"."},
      {[](auto& v) { v.scaleFactors[1] = "nan"; },
       "The CX, CY, CZ scale factor must be a number of at least 0.01, not \"nan\"."},
      {[](auto& v) { v.scaleFactors[2] = "0.005"; },
       "The lens a,b,c scale factor must be a number of at least 0.01, not \"0.005\"."},
      {[](auto& v) { v.scaleFactors[3] = "1e999"; },
       "The lens FOV scale factor must be a number of at least 0.01, not \"1e999\"."},
      {[](auto& v) { v.photometric[0] = "0"; },
       "The number of data points to collect must be a whole number from 16 to 8192, not \"0\"."},
      {[](auto& v) { v.photometric[0] = "8193"; },
       "The number of data points to collect must be a whole number from 16 to 8192, not \"8193\"."},
      {[](auto& v) { v.photometric[0] = "8192"; }, nullptr},
      {[](auto& v) { v.photometric[1] = "-3"; },
       "The number of data points to analyze must be a whole number from 16 to 512, not \"-3\"."},
      {[](auto& v) { v.photometric[1] = "16"; }, nullptr},
      {[](auto& v) { v.photometric[2] = "1e9"; },
       "The number of downsample iterations must be a whole number from 0 to 8, not \"1e9\"."},
      {[](auto& v) { v.photometric[2] = "2.5"; },
       "The number of downsample iterations must be a whole number from 0 to 8, not \"2.5\"."},
      {[](auto& v) { v.photometric[2] = "0"; }, nullptr},
      {[](auto& v) { v.photometric[3] = "300"; },
       "The overexposure threshold must be a whole number from 0 to 255, not \"300\"."},
      {[](auto& v) { v.photometric[4] = "-1"; },
       "The underexposure threshold must be a whole number from 0 to 255, not \"-1\"."},
      {[](auto& v) { v.photometric[4] = "250"; },
       "The underexposure threshold (250) must be below the overexposure threshold (250): no pixel lies between "
       "them."},
      {[](auto& v) { v.photometric[4] = "249"; }, nullptr},
      {[](auto& v) { v.photometric[5] = "0"; }, "The region count must be a whole number from 1 to 144, not \"0\"."},
      {[](auto& v) { v.photometric[5] = "many"; },
       "The region count must be a whole number from 1 to 144, not \"many\"."},
      {[](auto& v) { v.photometric[5] = "144"; }, nullptr},
  };
  for (const Case& c : cases) {
    s().setDefaults();
    // Without this, messages() would still hold the report of the case before, and the comparison
    // with exactly one message would fail.
    dialogs->calls.clear();
    OptimizerConfigValues v = optimizerConfigFromSettings(s());
    // A field before the refused one, and one after it.
    v.tolerance1 = "0.01";
    // Differs from the default 0, so the check for 0 after a refusal really shows that the option
    // was not stored.
    v.strategy = 2;
    // Runs after the preset values, so a case that edits tolerance 1 replaces the "0.01" with its
    // own bad text.
    c.edit(v);
    // "16" is the default and means that the case left the region count alone; only then is it
    // changed. Overwriting it always would turn the refused "0" and "many" into a valid 24.
    if (v.photometric[5] == "16") v.photometric[5] = "24";
    SCOPED_TRACE(c.message ? c.message : "taken");
    if (!c.message) {
      EXPECT_TRUE(applyOptimizerConfig(v, s()));
      EXPECT_TRUE(messages().empty());
      EXPECT_EQ(s().optimizerFTol1, 0.01);
      // Accepted whole numbers must survive the trip through the settings with the same spelling,
      // so the edited box and the five others are compared together.
      EXPECT_EQ(optimizerConfigFromSettings(s()).photometric, v.photometric);
      continue;
    }
    EXPECT_FALSE(applyOptimizerConfig(v, s()));
    // Exactly one message is allowed, so a refusal may not be reported a second time by a later
    // step.
    EXPECT_EQ(messages(), std::vector<std::string>{c.message});
    // Skipped for the cases that made tolerance 1 itself the bad box, since nothing valid comes
    // before the refused field there.
    if (v.tolerance1 == "0.01") EXPECT_EQ(s().optimizerFTol1, 0.05) << "nothing before the refused field is taken";
    EXPECT_EQ(s().optimizerStrategy, 0);
    EXPECT_EQ(s().photometricRegionCount, 16) << "nor after it";
  }
}

TEST_F(OptimizerConfigTest, ResetShowsTheDefaultsWithoutTouchingTheSettings) {
  // 0.5 and 3 differ from the defaults 0.05 and 16, so producing the defaults by resetting the
  // live settings would fail the last two checks.
  s().optimizerFTol1 = 0.5;
  s().photometricRegionCount = 3;
  const OptimizerConfigValues defaults = optimizerConfigDefaults();
  EXPECT_EQ(defaults.tolerance1, "0.05");
  EXPECT_EQ(defaults.photometric[5], "16");
  EXPECT_EQ(s().optimizerFTol1, 0.5);
  EXPECT_EQ(s().photometricRegionCount, 3);
}

}  // namespace
}  // namespace corv::desk::test
