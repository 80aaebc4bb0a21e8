// The optimizer configuration dialog's values: shown, corrected and stored.
#include "desk/workflow/optimizerconfig.h"
#include "tests/engine_runs/engine_fixture.h"

namespace corv::desk::test {
namespace {

class OptimizerConfigTest : public EngineTest {};

TEST_F(OptimizerConfigTest, TheSettingsAsTheDialogShowsThem) {
  const OptimizerConfigValues v = optimizerConfigFromSettings(s());
  EXPECT_EQ(v.metric, 1);
  EXPECT_EQ(v.strategy, 0);
  EXPECT_EQ(v.tolerance1, "0.05");
  EXPECT_EQ(v.tolerance2, "1E-06");
  EXPECT_EQ(v.maxEvaluations, "0");
  EXPECT_EQ(v.pause, "0");
  EXPECT_EQ(v.scaleFactors, (std::array<std::string, 4>{"10.0", "100.0", "100.0", "10.0"}));
  EXPECT_EQ(v.photometric, (std::array<std::string, 6>{"320", "32", "2", "250", "5", "16"}));
}

TEST_F(OptimizerConfigTest, OkCorrectsEachValueIntoItsRange) {
  struct Case {
    std::function<void(OptimizerConfigValues&)> edit;
    std::function<bool()> stored;
    const char* what;
  } cases[] = {
      {[](auto& v) { v.tolerance1 = "1.5"; }, [this] { return s().optimizerFTol1 == 0.05; }, "tolerance above 1"},
      {[](auto& v) { v.tolerance1 = "0,02"; }, [this] { return s().optimizerFTol1 == 0.02; }, "a decimal comma"},
      {[](auto& v) { v.tolerance2 = "-0.1"; }, [this] { return s().optimizerFTol2 == 0.000001; }, "below 0"},
      {[](auto& v) { v.maxEvaluations = "-5"; }, [this] { return s().optimizerMaxFev == 0; }, "negative count"},
      {[](auto& v) { v.maxEvaluations = "12.6 steps"; }, [this] { return s().optimizerMaxFev == 13; }, "leading number"},
      {[](auto& v) { v.pause = "45"; }, [this] { return s().optimizerPause == 0; }, "pause above 30"},
      {[](auto& v) { v.pause = "30"; }, [this] { return s().optimizerPause == 30; }, "pause of 30"},
      {[](auto& v) { v.scaleFactors[2] = "0"; }, [this] { return s().optimizerLensabcScaleFactor == 10; }, "a,b,c 0"},
      {[](auto& v) { v.scaleFactors[1] = "0.005"; }, [this] { return s().optimizerCameraXYZScaleFactor == 10; }, "XYZ"},
      {[](auto& v) { v.scaleFactors[3] = "2,5"; }, [this] { return s().optimizerLensFOVScaleFactor == 2.5; }, "FOV 2,5"},
      {[](auto& v) { v.strategy = 2, v.metric = 0; },
       [this] { return s().optimizerStrategy == 2 && s().optimizerMetric == 0; }, "option buttons"},
      {[](auto& v) { v.photometric[5] = "24"; }, [this] { return s().photometricRegionCount == 24; }, "regions"},
  };
  for (const Case& c : cases) {
    s().setDefaults();
    OptimizerConfigValues v = optimizerConfigFromSettings(s());
    c.edit(v);
    EXPECT_TRUE(applyOptimizerConfig(v, s())) << c.what;
    EXPECT_TRUE(c.stored()) << c.what;
  }
  EXPECT_TRUE(messages().empty());
}

TEST_F(OptimizerConfigTest, AFieldThatCannotBeTakenIsNamedAndNoFieldIsTaken) {
  struct Case {
    std::function<void(OptimizerConfigValues&)> edit;
    const char* message;  // nullptr: taken
  } cases[] = {
      {[](auto& v) { v.maxEvaluations = "1e400"; },
       "The maximum number of evaluations must be a whole number from -2147483648 to 2147483647, not \"1e400\"."},
      {[](auto& v) { v.tolerance2 = "1e400"; }, "The strategy 2 tolerance must be a number, not \"1e400\"."},
      {[](auto& v) { v.pause = "9e99"; },
       "The pause after completion must be a whole number from -2147483648 to 2147483647, not \"9e99\"."},
      {[](auto& v) { v.scaleFactors[3] = "1e999"; }, "The lens FOV scale factor must be a number, not \"1e999\"."},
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
    dialogs->calls.clear();
    OptimizerConfigValues v = optimizerConfigFromSettings(s());
    // A field before the refused one, and one after it.
    v.tolerance1 = "0.01";
    v.strategy = 2;
    c.edit(v);
    if (v.photometric[5] == "16") v.photometric[5] = "24";
    SCOPED_TRACE(c.message ? c.message : "taken");
    if (!c.message) {
      EXPECT_TRUE(applyOptimizerConfig(v, s()));
      EXPECT_TRUE(messages().empty());
      EXPECT_EQ(s().optimizerFTol1, 0.01);
      EXPECT_EQ(optimizerConfigFromSettings(s()).photometric, v.photometric);
      continue;
    }
    EXPECT_FALSE(applyOptimizerConfig(v, s()));
    EXPECT_EQ(messages(), std::vector<std::string>{c.message});
    EXPECT_EQ(s().optimizerFTol1, 0.05) << "nothing before the refused field is taken";
    EXPECT_EQ(s().optimizerStrategy, 0);
    EXPECT_EQ(s().photometricRegionCount, 16) << "nor after it";
  }
}

TEST_F(OptimizerConfigTest, ResetShowsTheDefaultsWithoutTouchingTheSettings) {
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
