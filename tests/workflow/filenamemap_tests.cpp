// The file-name map and the splitting of a script over several processes.
#include <gtest/gtest.h>

#include "desk/workflow/cFileNameMapper.h"
#include "desk/workflow/scriptgroups.h"
#include "tests/workflow/workflow_fixture.h"

namespace corv::desk::test {

using Names = std::vector<std::string>;

class FileNameMapTest : public WorkflowTest {};

TEST_F(FileNameMapTest, SingleTiffEveryStageAfterStitchingIsTheOutputItself) {
  addImages(2);
  const cFileNameMapper map = scripter.generateFilenameMap(project, script("TIFF c:LZW"), path("out/pano.tif"), 1);
  for (const auto& im : project.colImageFiles) {
    EXPECT_EQ(map.getFileName(im->name, stage::StitcherInput), im->name);
    for (int code : {3, 4, 5, 7, 8, 9}) EXPECT_EQ(map.getFileName(im->name, code), path("out/pano.tif")) << code;
  }
  for (int code : {4, 5, 7}) EXPECT_EQ(map.isProcessingPerformed(code), 0) << code;
  EXPECT_EQ(map.getAllFilesToBeCreated(), Names(6, path("out/pano.tif")));
}

TEST_F(FileNameMapTest, BlendedFormatNamesBlendedCroppedAndFinalFiles) {
  addImages(3);
  project.runBlenderOnOutput = true;
  s().croppedFinalOutput = 1;
  const cFileNameMapper map = scripter.generateFilenameMap(project, script("TIFF_m c:LZW"), path("out/pano"), 1);
  EXPECT_EQ(map.getAllImagesForType(3, false), (Names{path("out/pano0000.tif"), path("out/pano0001.tif"), path("out/pano0002.tif")}));
  EXPECT_EQ(map.getAllImagesForType(7, false), Names(3, path("out/pano_blended.tif")));
  EXPECT_EQ(map.getAllImagesForType(8, true), Names{path("out/pano_blended_cropped.tif")});
  EXPECT_EQ(map.getAllImagesForType(9, true), Names{path("out/pano.tif")});
  EXPECT_FALSE(map.isOneToOneTransform(7));
  EXPECT_TRUE(map.isOneToOneTransform(9));
  EXPECT_EQ(map.isProcessingPerformed(7), 3);
}

TEST_F(FileNameMapTest, StacksAndLayers) {
  addImages(6);
  project.stackerProgramMode = 1;
  for (int k = 0; k < 6; ++k) image(static_cast<std::size_t>(k)).stackID = k < 3 ? 1 : 2;
  cFileNameMapper map = scripter.generateFilenameMap(project, script("TIFF_m"), path("out/pano"), 1);
  EXPECT_EQ(map.getAllImagesForType(5, false),
            (Names{path("out/pano_stack_1.tif"), path("out/pano_stack_1.tif"), path("out/pano_stack_1.tif"),
                   path("out/pano_stack_2.tif"), path("out/pano_stack_2.tif"), path("out/pano_stack_2.tif")}));
  EXPECT_EQ(map.getInputFilesForFilename(path("out/pano_stack_1.tif"), 5, true),
            (Names{path("out/pano0000.tif"), path("out/pano0001.tif"), path("out/pano0002.tif")}));
  EXPECT_EQ(map.isProcessingPerformed(4), 0);

  // A stack with a single image used for stitching is no stack.
  image(1).stackID = 0;
  image(2).stackID = 0;
  map = scripter.generateFilenameMap(project, script("TIFF_m"), path("out/pano"), 1);
  EXPECT_EQ(map.getFileName(image(0).name, 5), path("out/pano0000.tif"));

  // Blended before stacking: layer files across stacks, stack files by compatible layers.
  project.removeFile(image(5).name);
  project.removeFile(image(4).name);
  const int stacks[] = {1, 1, 2, 2}, layers[] = {1, 2, 1, 2};
  for (std::size_t k = 0; k < 4; ++k) {
    image(k).stackID = stacks[k];
    image(k).stackLayer = layers[k];
    image(k).blendBeforeStacking = true;
  }
  map = scripter.generateFilenameMap(project, script("TIFF_m"), path("out/pano"), 1);
  EXPECT_EQ(map.getAllImagesForType(4, true), (Names{path("out/pano_layer_1.tif"), path("out/pano_layer_2.tif")}));
  EXPECT_EQ(map.getAllImagesForType(5, true), Names{path("out/pano_stack_layers_1_2.tif")});
  EXPECT_EQ(map.getInputFilesForFilename(path("out/pano_layer_2.tif"), 4, true),
            (Names{path("out/pano0001.tif"), path("out/pano0003.tif")}));
}

TEST_F(FileNameMapTest, SeveralProcessesNumberTheirOutputsApart) {
  addImages(4);
  const cFileNameMapper map = scripter.generateFilenameMap(project, script("TIFF_m"), path("out/pano"), 2);
  EXPECT_EQ(map.getAllImagesForType(3, false), (Names{path("out/pano0000.tif"), path("out/pano_proc10000.tif"),
                                                      path("out/pano0001.tif"), path("out/pano_proc10001.tif")}));
}

TEST_F(FileNameMapTest, RowsAreKeyedWithoutLetterCaseAndPrintable) {
  cFileNameMapper map;
  EXPECT_TRUE(map.addImage("/in/A.jpg"));
  EXPECT_FALSE(map.addImage("/in/a.JPG"));
  EXPECT_EQ(map.rowCount(), 1u);
  map.setFileName("/in/a.jpg", "/t/a_ptinput.tif", 2);
  map.setFileName("/in/a.jpg", "ignored", 6);
  EXPECT_EQ(map.getFileName("/in/A.JPG", 2), "/t/a_ptinput.tif");
  EXPECT_EQ(map.getInputFileName("/in/A.jpg", 3), "/t/a_ptinput.tif");
  EXPECT_EQ(map.getFileName("/in/none.jpg", 2), "");
  EXPECT_EQ(map.toString(),
            "project_input: /in/A.jpg\r\n\tstitcher_input: /t/a_ptinput.tif\r\n\tstitcher_output: \r\n"
            "\tprestack_blender_output: \r\n\tstacker_output: \r\n\tblender_output: \r\n\tcropper_output: \r\n"
            "\trenamer_output: \r\n\r\n");
  EXPECT_EQ(cFileNameMapper::getInputType(7), 5);
  EXPECT_EQ(cFileNameMapper::getInputType(6), 0);
}

TEST_F(FileNameMapTest, TwoImagesOfOneNameGetTwoPreprocessedCopies) {
  project.bPreProcess = true;
  for (const char* folder : {"in/a", "in/b"}) {
    fs::create_directories(root / folder);
    corv::test::writeFile(addImage(path(std::string(folder) + "/img.jpg")).name, "x");
  }
  const cFileNameMapper map = scripter.generateFilenameMap(project, script("TIFF_m"), path("out/pano"), 1);
  EXPECT_EQ(map.getAllImagesForType(2, false),
            (Names{path("tmp/img_ptinput_0000_qrvtemp.tif"), path("tmp/img_ptinput_0001_qrvtemp.tif")}));
}

TEST_F(FileNameMapTest, SplittingDealsImagesToScripts) {
  std::string text = "p f2 w100 h50 v90 n\"TIFF_m\"\r\nm i0\r\n";
  for (int k = 0; k < 5; ++k) text += "o f0 v50 n\"/in/" + std::to_string(k) + ".jpg\"\r\n";
  text += "c n0 N1 x1 y1 X2 Y2 t0\r\nr i4 m0 x1 y1 x5 y1 x5 y5\r\n";
  int groups = 4;
  const auto scripts = splitScriptIntoGroups(text, groups);
  ASSERT_EQ(groups, 4);
  ASSERT_EQ(scripts.size(), 4u);
  EXPECT_EQ(scripts[0],
            "p f2 w100 h50 v90 n\"TIFF_m\"\r\nm i0\r\no f0 v50 n\"/in/0.jpg\"\r\no f0 v50 n\"/in/4.jpg\"\r\n"
            "r i1 m0 x1 y1 x5 y1 x5 y5 ");
  EXPECT_EQ(scripts[3], "p f2 w100 h50 v90 n\"TIFF_m\"\r\nm i0\r\no f0 v50 n\"/in/3.jpg\"");
  std::string two = "p n\"TIFF_m\"\r\no n\"/a.jpg\"\r\no n\"/b.jpg\"\r\n";
  groups = 4;
  EXPECT_EQ(splitScriptIntoGroups(two, groups).size(), 2u);
  EXPECT_EQ(groups, 2);
}

}  // namespace corv::desk::test
