// The noise-reduction dialog's rules: the boxes and the settings, the
// preview's command built from the numbers in the boxes (never their raw
// text), its files in the temporary folder, and the crop selection. GREYCstoration
// has no Debian package: a stand-in script records its arguments and working
// folder and writes the output it is asked for.
#include <gtest/gtest.h>

#include <filesystem>

#include "desk/workflow/noisepreview.h"
#include "tests/desk_unattended/fixture.h"

namespace corv::desk::test {
namespace {

namespace fs = std::filesystem;
using corv::test::readFile;
using corv::test::writeFile;

class NoiseTest : public UnattendedTest {
 protected:
  NoiseTest() { preview.updateGUIFromSettings(s()); }
  cNoisePreviewer preview;
};

TEST_F(NoiseTest, BoxesAndSettings) {
  EXPECT_EQ(preview.boxes, (std::array<std::string, 7>{"0.8", "0.5", "0.8", "0.8", "1", "50", ""}));
  struct Case {
    int box;
    std::string text;
    float cSettings::*decimal;
    float expected;
  };
  const Case cases[] = {
      {greycbox::Alpha, "", &cSettings::greyc_alpha, -1.0f},   // empty: the option is left out
      {greycbox::Sigma, "1,5", &cSettings::greyc_sigma, 1.5f},  // a decimal comma reads
      {greycbox::P, " 0.3 ", &cSettings::greyc_p, 0.3f},
      {greycbox::A, "1", &cSettings::greyc_a, 1.0f},
      {greycbox::Dt, "0", &cSettings::greyc_dt, 0.0f},
  };
  for (const Case& c : cases) {
    cNoisePreviewer p;
    p.updateGUIFromSettings(s());
    p.boxes[static_cast<std::size_t>(c.box)] = c.text;
    ASSERT_TRUE(p.updateSettingsFromGUI(s()));
    EXPECT_FLOAT_EQ(s().*(c.decimal), c.expected) << c.text;
    s().setDefaults();
  }
  // A box that holds no value GREYCstoration takes is refused naming the box
  // (never taken as 0, its leading number or a clamped value), and nothing is
  // stored.
  const struct {
    int box;
    const char* text;
    const char* range;
  } refused[] = {
      {greycbox::Alpha, "1e400", "a number of at least 0"}, {greycbox::Alpha, "3abc", "a number of at least 0"},
      {greycbox::Sigma, "nan", "a number of at least 0"},   {greycbox::Sigma, "-5", "a number of at least 0"},
      {greycbox::P, "abc", "a number of at least 0"},       {greycbox::P, "0.3 strong", "a number of at least 0"},
      {greycbox::A, "1.7", "a number from 0 to 1"},         {greycbox::A, "-0.5", "a number from 0 to 1"},
      {greycbox::Iter, "2.5", "a whole number from 0 to 2147483647"},  {greycbox::Iter, "-1", "a whole number from 0 to 2147483647"},
      {greycbox::Dt, "x", "a number of at least 0"},
  };
  const char* names[] = {"alpha", "sigma", "\"p\"", "\"a\"", "iter", "dt"};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.text);
    s().setDefaults();
    s().greyc_iter = 7;
    const cSettings before = s();
    dialogs->calls.clear();
    cNoisePreviewer p;
    p.updateGUIFromSettings(s());
    p.boxes[static_cast<std::size_t>(c.box)] = c.text;
    if (c.box != greycbox::Iter) p.boxes[greycbox::Iter] = "2";
    p.boxes[greycbox::Location] = "/opt/greyc/greycstoration";
    EXPECT_FALSE(p.updateSettingsFromGUI(s()));
    EXPECT_EQ(s().greyc_iter, 7);
    EXPECT_FLOAT_EQ(s().greyc_alpha, before.greyc_alpha);
    EXPECT_FLOAT_EQ(s().greyc_sigma, before.greyc_sigma);
    EXPECT_FLOAT_EQ(s().greyc_a, before.greyc_a);
    EXPECT_EQ(s().greyc_location, before.greyc_location);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages().back(), std::string("The ") + names[c.box] + " box must be " + c.range + ", not \"" +
                                     c.text + "\". Leave the box empty to leave the option out.");
    EXPECT_FALSE(p.previewCommand("/t/in.bmp", "/t/out.bmp")) << "nor run";
  }
  s().setDefaults();
  dialogs->calls.clear();
  preview.boxes[greycbox::A] = "0";
  preview.boxes[greycbox::Iter] = "";
  ASSERT_TRUE(preview.updateSettingsFromGUI(s()));
  EXPECT_FLOAT_EQ(s().greyc_a, 0.0f);
  EXPECT_EQ(s().greyc_iter, -1);
  cNoisePreviewer again;
  again.updateGUIFromSettings(s());
  EXPECT_EQ(again.boxes[greycbox::Iter], "");  // a stored -1 shows an empty box
  EXPECT_EQ(again.boxes[greycbox::A], "0");

  preview.boxes.fill("9");
  preview.resetDefaults();
  EXPECT_EQ(preview.boxes, (std::array<std::string, 7>{"0.8", "0.5", "0.8", "0.8", "1", "50", "9"}));
}

TEST_F(NoiseTest, PreviewCommandIsBuiltFromNumbers) {
  preview.boxes[greycbox::Location] = "/opt/greyc/greycstoration";
  auto argv = preview.previewCommand("/t/in.bmp", "/t/out.bmp");
  ASSERT_TRUE(argv);
  EXPECT_EQ(*argv, (std::vector<std::string>{"/opt/greyc/greycstoration", "-restore", "/t/in.bmp", "-visu", "0",
                                             "-alpha", "0.8", "-sigma", "0.5", "-p", "0.8", "-a", "0.8", "-iter",
                                             "1", "-dt", "50", "-o", "/t/out.bmp"}));
  // The numbers as read, never the raw text; an empty box leaves its option out.
  preview.boxes[greycbox::Alpha] = " 0,70 ";
  preview.boxes[greycbox::A] = "1e0";
  preview.boxes[greycbox::Sigma] = "";
  preview.boxes[greycbox::Iter] = "";
  argv = preview.previewCommand("/t/in.bmp", "/t/out.bmp");
  ASSERT_TRUE(argv);
  EXPECT_EQ(*argv, (std::vector<std::string>{"/opt/greyc/greycstoration", "-restore", "/t/in.bmp", "-visu", "0",
                                             "-alpha", "0.7", "-p", "0.8", "-a", "1", "-dt", "50", "-o",
                                             "/t/out.bmp"}));
  // Text after a number never becomes an argument of its own: refused.
  for (const char* typed : {"0.7 -o /home/user/important.bmp", "1; rm -rf ~"}) {
    preview.boxes[greycbox::Alpha] = typed;
    EXPECT_FALSE(preview.previewCommand("/t/in.bmp", "/t/out.bmp")) << typed;
  }
}

TEST_F(NoiseTest, PreviewRunsInTheTemporaryFolder) {
  const fs::path record = temp / "record.txt";
  // The stand-in writes its working folder, then copies the input (2nd argument) to the output (last).
  preview.boxes[greycbox::Location] =
      recorder("greycstoration", record, 0, "pwd >> '" + record.string() + "'\neval last=\\${$#}\ncp \"$2\" \"$last\"\n");
  std::string saved, loaded;
  const bool shown = preview.runGreycPreview(
      [&](const std::string& path) {
        saved = path;
        writeFile(path, "BMcrop");
        return true;
      },
      [&](const std::string& path) {
        loaded = readFile(path);
        return true;
      });
  EXPECT_TRUE(shown) << (messages().empty() ? "" : messages().back());
  EXPECT_EQ(saved, cNoisePreviewer::inputFile());
  EXPECT_EQ(saved.rfind(tempFolder.string() + "/qrvdesk_", 0), 0u);  // this corvdesk's own folder
  EXPECT_EQ(loaded, "BMcrop");
  const std::string out = cNoisePreviewer::outputFile();
  EXPECT_EQ(readFile(record), "-restore\n" + saved + "\n-visu\n0\n-alpha\n0.8\n-sigma\n0.5\n-p\n0.8\n-a\n0.8\n-iter\n1\n"
                              "-dt\n50\n-o\n" + out + "\n--\n" + fs::path(out).parent_path().string() + "\n");
  EXPECT_FALSE(fs::exists(saved));  // both pictures are removed once shown
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(NoiseTest, PreviewFailures) {
  auto save = [](const std::string& path) {
    writeFile(path, "BM");
    return true;
  };
  auto load = [](const std::string&) { return true; };
  preview.boxes[greycbox::Location] = (temp / "missing").string();
  EXPECT_FALSE(preview.runGreycPreview(save, load));
  EXPECT_EQ(messages().back(), "Cannot find GREYCstoration executable...please specify the location and try again!");

  preview.boxes[greycbox::Location] = "/bin/true";  // writes nothing
  EXPECT_FALSE(preview.runGreycPreview(save, load));
  EXPECT_EQ(messages().back(), "Cannot find output from GREYCstoration");
  EXPECT_TRUE(fs::exists(cNoisePreviewer::inputFile()));  // the input stays

  EXPECT_FALSE(preview.runGreycPreview([](const std::string&) { return false; }, load));
  EXPECT_EQ(messages().back(), "Cannot save " + cNoisePreviewer::inputFile());
}

TEST(NoiseCrop, SelectionAndScrollBars) {
  cCropSelection sel;
  EXPECT_FALSE(sel.release());  // no anchor
  sel.press(100, 100);
  sel.move(400, 20, 150, 120);  // further than the crop box: limited to it
  EXPECT_EQ(sel.cornerX, 250);
  EXPECT_EQ(sel.cornerY, 20);
  auto crop = sel.release();
  ASSERT_TRUE(crop);
  EXPECT_EQ(crop->x, 100);
  EXPECT_EQ(crop->y, 20);
  EXPECT_EQ(crop->width, 150);
  EXPECT_EQ(crop->height, 80);
  EXPECT_EQ(sel.anchorX, -1);
  sel.press(50, 50);
  sel.move(51, 80, 150, 120);
  EXPECT_FALSE(sel.release());  // 1 pixel wide: nothing

  const TestImageScrollBar small = testImageScrollBar(300, 400);
  EXPECT_FALSE(small.enabled);
  const TestImageScrollBar large = testImageScrollBar(4000, 400);
  EXPECT_TRUE(large.enabled);
  EXPECT_EQ(large.maximum, 3600);
  EXPECT_EQ(large.largeChange, 1200);
  EXPECT_EQ(large.smallChange, 46);
}

}  // namespace
}  // namespace corv::desk::test
