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

TEST_F(OptimizerConfigTest, AFieldThatIsNoNumberStopsThereWithAMessage) {
  OptimizerConfigValues v = optimizerConfigFromSettings(s());
  v.tolerance1 = "0.01";
  v.photometric[0] = "400";
  v.photometric[5] = "many";
  EXPECT_FALSE(applyOptimizerConfig(v, s()));
  EXPECT_EQ(messages(), std::vector<std::string>{"Error 13 updating optimizer settings from screen: Type mismatch"});
  EXPECT_EQ(s().optimizerFTol1, 0.01) << "taken before the failing field";
  EXPECT_EQ(s().photometricOptimizerEvaluatePointsPerImage, 400);
  EXPECT_EQ(s().photometricRegionCount, 16) << "the failing field keeps its value";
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
