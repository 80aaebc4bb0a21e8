// The project's engine scripts: the stitcher script and the line writers every
// script shares, the optimizer script and the optimizer settings, the file
// names the scripts are written under, the user-defined projection file and
// the interpolation script.
#include <cmath>
#include <cstdio>

#include "desk/project/cPTObject.h"
#include "desk/project/cPanoConstantConverter.h"
#include "desk/project/scripttext.h"
#include "desk/services/cFileChecker.h"
#include "desk/services/cSettings.h"
#include "desk/services/deskapp.h"
#include "desk/services/fileroutines.h"
#include "desk/services/miscellaneous.h"
#include "desk/services/textutil.h"
#include "desk/services/utilities.h"

namespace corv::desk {

namespace {

// This is a plain pointer, not a std::string, so at least one operand beside it in a concatenation
// must already be a std::string. Two such pointers cannot be added together.
const char* const CRLF = "\r\n";

// The p, i, o, m and C line writers below pass their floating-point values through here. The
// optimizer's x lines use formatDoubleText instead, and the interpolation script uses
// vbTextSingle.
std::string num(double value) { return formatScriptNumber(value); }

// File names end up inside quoted n fields, so a name the check refuses stops the whole script
// with an exception. The script builders catch it, show the message and return no script.
void requireSafeName(const std::string& name) {
  if (!isSafeScriptFileName(name)) throw VbError(vberr::InvalidCall, unsafeFileNameMessage(name));
}

}  // namespace

// ---- p and m lines ------------------------------------------------------------------

std::string cPTObject::create_p_line_extra_params(std::int32_t projectionCode) const {
  return createPLineExtraParams(projectionCode, settings());
}

// Builds the panorama line in a fixed field order and ends it with a line break. The projection
// code comes in as a parameter rather than being read from the project, because the optimizer may
// need a different code from the one the user chose. Preview and final output differ in size and
// in the n field, while the field of view and feather width are the same for both.
std::string cPTObject::create_p_line(bool preview, std::int32_t projectionCode) const {
  const cSettings& s = settings();
  const bool own = usesOwnStitcher();
  const bool pt = usesPTStitcher();
  std::string format;
  if (preview) {
    format = "JPEG q90";
  } else {
    format = cPanoConstantConverter(own).panoFormatTypeStringForIndex(output_file_format);
    // The compression suffix belongs to the format text, so it ends up inside the quoted n field.
    // The Photoshop formats get theirs only with the own stitcher, the listed TIFF formats get LZW
    // with every stitcher, and other formats get nothing here.
    switch (output_file_format) {
      case kOutputPsdMask: case kOutputPsdNoMask: case kOutputPsd: case kOutputPsb: case kOutputPsbMask:
      case kOutputPsbNoMask:
        if (own) format += " c:ZIP q3";
        break;
      case kOutputMultipleTiff: case kOutputMultipleTiffMasks: case kOutputBlendedTiff: format += " c:LZW"; break;
      default: break;
    }
  }
  if (!preview && s.croppedTiffOutput == 1 && !pt) format += " r:CROP";
  if (format.rfind("JP", 0) == 0 || format.rfind("PAN", 0) == 0 || format.rfind("IVR", 0) == 0)
    format += " q" + std::to_string(s.JPEG_Quality);

  const std::int32_t w = preview ? preview_width : full_width;
  const std::int32_t h = preview ? preview_height : full_height;

  std::string colour;
  // Only PTStitcher gets a colour correction field. For every other stitcher the text stays empty
  // and the p line simply has no such field.
  if (pt) {
    switch (color_correct_mode) {
      case kCorrectColorsAndBrightness: colour = " k"; break;
      case kCorrectBrightnessOnly: colour = " b"; break;
      case kCorrectColorsOnly: colour = " d"; break;
      default: break;
    }
    // The letter is followed directly by the zero-based number of the reference image. With full
    // correction and image 3 of 5 chosen by number, the field is " k2". A chosen number outside 1
    // to the image count, or a project reference image that is not valid, leaves 0, which is the
    // first image.
    if (!colour.empty()) {
      std::int32_t ref = 0;
      if (color_correct_ref_image_select_mode == 1) {
        if (color_correct_ref_image_num >= 1 && color_correct_ref_image_num <= static_cast<int>(colImageFiles.count()))
          ref = color_correct_ref_image_num - 1;
      } else if (isReferenceImageValid()) {
        ref = referenceImage - 1;
      }
      colour += std::to_string(ref);
    }
  }
  return "p w" + std::to_string(w) + " h" + std::to_string(h) + " f" + std::to_string(projectionCode) + " u" +
         std::to_string(full_feather_Width) + " v" + num(full_FOV) + colour + " p" +
         quoteString(create_p_line_extra_params(projectionCode)) + " n" + quoteString(format) + CRLF;
}

// Returns the line without a line break, because createStitcherScriptEx still appends the
// anti-aliasing field for the own stitcher. Adding a break here would push that field onto a line
// of its own.
std::string cPTObject::create_m_line() const {
  std::string line = "m i" + std::to_string(interpolatorSetting) + " g" + num(gamma) + " f0";
  if (usesOwnStitcher()) {
    // Any depth other than 8 or 16 writes no b field and so leaves the choice to the stitcher.
    if (output_bit_depth == 8) line += " b1";
    else if (output_bit_depth == 16) line += " b2";
  }
  // The user's extra parameters are added only if something is left after trimming, so a blank
  // setting does not leave a stray space at the end.
  const std::string extra = vbTrim(oneLineText(settings().m_line_extra_parameters));
  if (!extra.empty()) line += " " + extra;
  return line;
}

// ---- i and o lines -------------------------------------------------------------------

std::string cPTObject::ioLineParams(const cFileData& f, bool includeDimensions, bool allowLinks, bool firstImage,
                                    bool disablePhotometric, bool allEngines) const {
  // The check comes before any text is built, because the name goes into the n field at the very
  // end. An unsuitable name therefore throws and no partial line is returned.
  requireSafeName(f.name);
  // indexForFilename counts from 1 and the engines count from 0. Passing false counts all images
  // rather than only the stitched ones, which fits the i lines, where every project image gets a
  // line.
  const auto position = [this](const std::string& link) { return std::to_string(indexForFilename(link, false) - 1); };
  std::string out;
  if (includeDimensions) out += " w" + std::to_string(f.width) + " h" + std::to_string(f.height);
  out += " f" + std::to_string(LENS_TYPE);

  // The angles are always written, either as a value or as a link. A yaw of 12.5 gives " y12.5",
  // while a yaw linked to the project's first image gives " y=0" and the image's own value is left
  // out. With links switched off the stored value is written even if a link is set.
  const auto angle = [&](const char* letter, float value, const std::string& link) {
    if (allowLinks && !link.empty()) out += std::string(" ") + letter + "=" + position(link);
    else out += std::string(" ") + letter + num(value);
  };
  angle("y", f.yaw, f.link_yaw);
  angle("p", f.pitch, f.link_pitch);
  angle("r", f.roll, f.link_roll);

  // The camera and photometric fields are written only for the own stitcher, or when the caller
  // asks for every engine's fields regardless of the one selected.
  const bool own = allEngines || usesOwnStitcher();
  // Unlike the angles, these fields may be missing altogether. A link wins over the used flag, so
  // a linked parameter is written even when its group is switched off. With neither a link nor the
  // flag, nothing is written.
  const auto grouped = [&](char letter, double value, bool used, const std::string& link) {
    if (allowLinks && !link.empty()) out += std::string(" ") + letter + "=" + position(link);
    else if (used) out += std::string(" ") + letter + num(value);
  };
  if (own) {
    const cCameraParams& c = f.camera;
    // The six camera values are switched in two groups of three: A, B and C follow one flag, D, E
    // and F the other. Each of the six still has a link of its own.
    const bool ypr = c.useYPR(), xyz = c.useXYZ();
    grouped('A', c.a, ypr, f.link_camera_A);
    grouped('B', c.b, ypr, f.link_camera_B);
    grouped('C', c.c, ypr, f.link_camera_C);
    grouped('D', c.d, xyz, f.link_camera_D);
    grouped('E', c.e, xyz, f.link_camera_E);
    grouped('F', c.f, xyz, f.link_camera_F);
    if (!disablePhotometric) {
      const cPhotometricParams& p = f.photometric;
      // Photometric links work per group, not per value. Both white balance values share one link,
      // and so do the five vignette values and the five response curve values, so linking a group
      // sends all of its letters to the same image.
      const bool ex = p.useExposure(), wb = p.useWhitebalance(), vg = p.useVignette(), rc = p.useResponseCurve();
      grouped('X', p.x, ex, f.link_photometric_exposure);
      grouped('Y', p.y, wb, f.link_photometric_whitebalance);
      grouped('Z', p.z, wb, f.link_photometric_whitebalance);
      grouped('P', p.p, vg, f.link_photometric_vignette);
      grouped('Q', p.Q, vg, f.link_photometric_vignette);
      grouped('T', p.t, vg, f.link_photometric_vignette);
      grouped('U', p.U, vg, f.link_photometric_vignette);
      grouped('V', p.v, vg, f.link_photometric_vignette);
      grouped('I', p.i, rc, f.link_photometric_response_curve);
      grouped('J', p.J, rc, f.link_photometric_response_curve);
      grouped('K', p.K, rc, f.link_photometric_response_curve);
      grouped('L', p.L, rc, f.link_photometric_response_curve);
      grouped('M', p.M, rc, f.link_photometric_response_curve);
    }
  }
  // Both morph modes mark the image. Which control points actually take part is decided later,
  // when the C lines are written.
  if (morphToFit == 1 || morphToFit == 2) out += " o";
  // One margin above zero is enough to write all four numbers. For an image 4000 wide and 3000
  // high with margins left 100, right 50, top 0 and bottom 20, the project form is " S100,50,0,20"
  // and the engine form " S100,3950,0,2980". If the image size is not known, the engine form is
  // left out, since the right and bottom edges cannot be worked out.
  if (lens_ignore_left > 0 || lens_ignore_right > 0 || lens_ignore_top > 0 || lens_ignore_bottom > 0) {
    if (allEngines) {
      // The project file keeps the margins themselves.
      out += " S" + std::to_string(lens_ignore_left) + "," + std::to_string(lens_ignore_right) + "," +
             std::to_string(lens_ignore_top) + "," + std::to_string(lens_ignore_bottom);
    } else if (f.width > 0 && f.height > 0) {
      // Engines and finders read S as the box of pixels to use (left, right,
      // top, bottom edges): margins given as edges leave nothing of the image.
      out += " S" + std::to_string(lens_ignore_left) + "," + std::to_string(f.width - lens_ignore_right) + "," +
             std::to_string(lens_ignore_top) + "," + std::to_string(f.height - lens_ignore_bottom);
    }
  }

  // One row per lens parameter, pairing the project-wide flag and value with the image's own value
  // and link. The link is held by reference to the image passed in, so the table must not outlive
  // this call.
  struct Lens {
    char letter;
    bool projectLink;
    float projectValue;
    float imageValue;
    const std::string& imageLink;
  };
  const Lens lenses[] = {{'v', link_FOV, lens_FOV, f.lens_FOV, f.link_v}, {'a', link_a, lens_a, f.lens_a, f.link_a},
                         {'b', link_b, lens_b, f.lens_b, f.link_b},       {'c', link_c, lens_c, f.lens_c, f.link_c},
                         {'d', link_d, lens_d, f.lens_d, f.link_d},       {'e', link_e, lens_e, f.lens_e, f.link_e},
                         {'g', link_g, lens_g, f.lens_g, f.link_g},       {'t', link_t, lens_t, f.lens_t, f.link_t}};
  // Each lens parameter is written exactly once, from the first source that applies: the
  // project-wide value, then the image's own link, then the image's own value. A parameter linked
  // across the project therefore ignores any link or value stored on the image.
  for (const Lens& l : lenses) {
    if (l.projectLink) {
      // With a project-wide link only the first image carries the number, and the others refer to
      // it. For a lens a of 0.01 the first i line has " a0.01" and the next ones " a=0". Without
      // links every line repeats the number, because there is nothing to refer to.
      if (!allowLinks || firstImage) out += std::string(" ") + l.letter + num(l.projectValue);
      else out += std::string(" ") + l.letter + "=0";
    } else if (allowLinks && !l.imageLink.empty()) {
      out += std::string(" ") + l.letter + "=" + position(l.imageLink);
    } else {
      out += std::string(" ") + l.letter + num(l.imageValue);
    }
  }
  out += " n" + quoteString(f.name);
  return out;
}

std::string cPTObject::create_partial_i_o_line_params(const cFileData& f, bool includeDimensions,
                                                      bool allowLinkedParams, bool bFirstImage,
                                                      bool disablePhotometricAdj) const {
  // The final false selects the engine form of the line: the margins become pixel edges, and the
  // camera and photometric fields depend on the stitcher in use.
  return ioLineParams(f, includeDimensions, allowLinkedParams, bFirstImage, disablePhotometricAdj, false);
}

std::string cPTObject::create_o_line(const cFileData& f, bool includeDimensions, bool bFirstImage,
                                     bool disablePhotometricAdj) const {
  // Links are turned off, so each o line holds its own numbers in full. Images left out of the
  // stitch can then never be the target of a reference. It also means bFirstImage makes no
  // difference to the text.
  return "o " + create_partial_i_o_line_params(f, includeDimensions, false, bFirstImage, disablePhotometricAdj);
}

std::string cPTObject::create_i_line(const cFileData& f, bool bFirstImage) const {
  // The i line does use links, so bFirstImage must be true for the first line of the script and
  // only for that one. The project-wide lens values are written there, and the later lines point
  // back to it.
  return "i " + create_partial_i_o_line_params(f, true, true, bFirstImage, false);
}

// ---- c, C, z and r lines ------------------------------------------------------------

std::string cPTObject::create_cp_line(const cControlPoint& cp) const {
  try {
    // The map must have been filled by updateFilenameIndexMap before this is called. Without it
    // the exception is caught below, which shows a message and returns an empty line.
    if (!filenameIndexMap) throw VbError(vberr::InvalidCall);
    const std::int32_t n1 = filenameIndexMap->item(cp.Image1) - 1;
    const std::int32_t n2 = filenameIndexMap->item(cp.image2) - 1;
    // The map holds positions counted from 1, so a position of 0 or less gives a negative image
    // number. No message box appears in that case, only debug output, and the caller gets an empty
    // string.
    if (n1 < 0 || n2 < 0) {
      debugOutput("Problem generating image number");
      return {};
    }
    return "c n" + std::to_string(n1) + " N" + std::to_string(n2) + " " + cp.getCLinePartialSyntax() + CRLF;
  } catch (const VbError& e) {
    guardedMsgBox("Error " + std::to_string(e.number()) + " creating c line: " + CRLF + cp.Image1 + CRLF + cp.image2,
                  vb::OKOnly, "");
    return {};
  }
}

std::string cPTObject::create_c_lines(const CPCollection& cps) {
  // The name map is refreshed once for the whole collection, as create_cp_line depends on it but
  // does not fill it. A point that cannot be written adds nothing to the text, and the others
  // still follow.
  updateFilenameIndexMap();
  std::string out;
  for (const auto& cp : cps) out += create_cp_line(*cp);
  return out;
}

// A missing morph line quietly gives no text, while an image name that is not found shows a
// message first. The caller picks the numbering: a stitcher script must count only stitched
// images, so that i points at the right o line.
std::string cPTObject::create_morph_C_line(const cMorphLine* m, bool countOnlyStitchedImages) const {
  if (!m) return {};
  const std::int32_t n = indexForFilename(m->imageName, countOnlyStitchedImages) - 1;
  if (n < 0) {
    guardedMsgBox("Error creating C line -- cannot find file: " + m->imageName, vb::OKOnly, "Error");
    return {};
  }
  return "C i" + std::to_string(n) + " x" + num(m->small_x) + " y" + num(m->small_y) + " X" + num(m->big_x) + " Y" +
         num(m->big_y) + CRLF;
}

std::string cPTObject::create_z_line(const cPhotometricDataPoint& p) const {
  try {
    // Missing data is treated more mildly here than for control points. Without a map, or when
    // either name is not in it, the data point is dropped without a message, and only an exception
    // brings up a message box.
    if (!filenameIndexMap) return {};
    const std::int32_t* a = filenameIndexMap->find(p.Image1);
    const std::int32_t* b = filenameIndexMap->find(p.image2);
    if (!a || !b) return {};
    if (*a - 1 < 0 || *b - 1 < 0) {
      debugOutput("create_z_line: Problem generating image number");
      return {};
    }
    return p.getZLineSyntax(*a - 1, *b - 1) + CRLF;
  } catch (const VbError& e) {
    guardedMsgBox("Error " + std::to_string(e.number()) + " creating z line: " + CRLF + p.Image1 + CRLF + p.image2 +
                      CRLF + CRLF + e.description(),
                  vb::OKOnly, "");
    return {};
  }
}

// The image number counts from 0 and is used as given, so the caller must pass the position of the
// o line just written. The vertices follow in their stored order, and the caller adds the line
// break.
std::string cPTObject::createPolygonLine(const cPolygon& polygon, std::int32_t imageNumber) {
  std::string line = "r i" + std::to_string(imageNumber) + (polygon.inverse ? " m1" : " m0");
  for (const auto& point : polygon.points)
    line += " x" + std::to_string(point->x) + " y" + std::to_string(point->y);
  return line;
}

// ---- Stitcher script ---------------------------------------------------------------

std::optional<std::string> cPTObject::createStitcherScript(bool previewMode) {
  const cSettings& s = settings();
  // A preview leaves out the morph-to-fit lines and takes its anti-aliasing choice from a
  // different setting than the final output does. Both use the full-size images and keep the
  // photometric fields.
  return createStitcherScriptEx(previewMode, false, !previewMode,
                                previewMode ? s.antiAliasPreview != 0 : s.antiAliasOutput != 0, false);
}

// Puts the script together in order: p line, o lines with their masks, C lines, m line. Any
// exception on the way is shown to the user and becomes an empty optional, so a caller never
// receives half a script.
std::optional<std::string> cPTObject::createStitcherScriptEx(bool usePreview, bool useSmallVersions,
                                                             bool useMorph, bool useAntiAliasing,
                                                             bool disablePhotometric) {
  std::string script;
  try {
    const bool own = usesOwnStitcher();
    const bool pt = usesPTStitcher();
    // The p line tells the stitcher what to make: without a format it knows,
    // no panorama would come of the run.
    if (!usePreview && cPanoConstantConverter(own).panoFormatTypeStringForIndex(output_file_format).empty())
      throw VbError(vberr::InvalidPropertyValue,
                    "the project's output file format (" + std::to_string(output_file_format) +
                        ") is not one of the formats a panorama can be written in; choose one on the "
                        "Preview and Create tab");
    script += "# This line describes the final panorama:";
    script += CRLF;
    script += create_p_line(usePreview, projection);
    script += CRLF;
    script += CRLF;
    script += "# These lines describe the individual input images:";
    script += CRLF;
    // Two counters run side by side: position counts every project image, written only the
    // stitched ones. If the second of three images is left out, the comments read "# Image 1/1"
    // and "# Image 2/3".
    std::int32_t written = 0;
    std::int32_t position = 0;
    for (const auto& image : colImageFiles) {
      ++position;
      if (!image->useWhenStitching) continue;
      // The reduced copy stands in only where one exists, otherwise the full image is used. Name,
      // size, margins and polygons then all come from the same object and fit together.
      const cFileData& f = (useSmallVersions && image->smallVersion) ? *image->smallVersion : *image;
      ++written;
      script += "# Image " + std::to_string(written) + "/" + std::to_string(position) + CRLF;
      // The o line names its image itself; a second name field repeats it.
      script += create_o_line(f, true, position == 1, disablePhotometric) + CRLF + CRLF;
      if (own && f.polygons.count() > 0) {
        // The polygon belongs to the o line just written, so its number comes from the count of
        // written images and not from the project position. With the second of three images left
        // out, the third image's polygons carry i1.
        for (const auto& polygon : f.polygons) script += createPolygonLine(*polygon, written - 1) + CRLF;
        script += CRLF;
      }
    }
    // Only PTStitcher gets this section. Its heading is written even when no point qualifies.
    if (pt) {
      script += CRLF;
      script += "# These lines are used for the morph-to-fit feature:";
      script += CRLF;
      if (useMorph) {
        for (const auto& cp : colControlPoints) {
          const auto a = colImageFiles.find(cp->Image1);
          const auto b = colImageFiles.find(cp->image2);
          // A C line needs an o line to refer to. If either image is not in the project or is left
          // out of the stitch, the whole point is skipped.
          if (!a || !b || !(*a)->useWhenStitching || !(*b)->useWhenStitching) continue;
          if (!cp->morphLine1 || !cp->morphLine2) continue;
          // Mode 1 takes every point that has both morph lines, mode 2 only the points marked for
          // it. With any other mode the section stays empty.
          if (morphToFit == 1 || (morphToFit == 2 && cp->useMorphToFit)) {
            script += CRLF;
            script += "# " + cp->toStringBrief() + CRLF;
            // Passing true counts only stitched images, which matches the order of the o lines
            // above. Project positions would point at the wrong image as soon as one is left out.
            script += create_morph_C_line(cp->morphLine1.get(), true);
            script += create_morph_C_line(cp->morphLine2.get(), true);
          }
        }
      } else {
        script += "# No morph-to-fit for preview mode";
        script += CRLF;
      }
    }
    script += CRLF;
    script += "# This line sets global stitcher behavior:";
    script += CRLF;
    script += create_m_line();
    // This is added straight onto the m line, so it comes after any extra parameters from the
    // settings.
    if (own) script += useAntiAliasing ? " d1" : " d0";
    script += CRLF;
    return script;
  } catch (const std::exception& ex) {
    // A VbError keeps its own number and description, and any other exception is converted, so the
    // message box can show a number in both cases.
    const VbError e = dynamic_cast<const VbError*>(&ex) ? *dynamic_cast<const VbError*>(&ex) : toVbError(ex);
    debugOutput("Error creating stitcher script: " + e.description());
    guardedMsgBox("Error creating stitcher script: " + e.description(), vb::Critical,
                  "Error " + std::to_string(e.number()));
    return std::nullopt;
  }
}

void cPTObject::getFOVAndProjectionFromScript(const std::string& script, float& fov, std::int32_t& p) const {
  // The namespace must be spelled out. Inside the class the plain name finds this member first,
  // and the call would go back into itself. The same holds for the other forwarding methods here
  // that share a name with a free function.
  corv::desk::getFOVAndProjectionFromScript(script, fov, p);
}
std::int16_t cPTObject::getOutputFileFormatFromScript(const std::string& script) const {
  return corv::desk::getOutputFileFormatFromScript(script);
}
bool cPTObject::isColorCorrection(const std::string& script) const { return corv::desk::isColorCorrection(script); }
std::optional<std::vector<std::string>> cPTObject::getImagesInScript(const std::string& script) const {
  std::vector<std::string> names;
  // The free function reports failure by its return value and fills the list through a parameter.
  // Turning that into an optional keeps a failed read apart from a script that lists no images.
  if (!corv::desk::getImagesInScript(script, names)) return std::nullopt;
  return names;
}
std::string cPTObject::replaceImagesInScript(const std::string& script, const std::vector<std::string>& find,
                                             const std::vector<std::string>& replacements) const {
  return corv::desk::replaceImagesInScript(script, find, replacements);
}
bool cPTObject::isFlattenedOutput() const {
  return !isMultipleTIFFOutputFormat(output_file_format);
}

// ---- Optimizer script ---------------------------------------------------------------

std::optional<std::string> cPTObject::createOptimizerScript(std::int32_t mode, bool includePositions,
                                                            bool includePhotometric) {
  std::int32_t p = projection;
  // Projection codes from 8 up are replaced for the optimizer only: by 0 if the panorama is
  // narrower than 180 degrees, otherwise by 2. Code 9 at 120 degrees gives 0, and at exactly 180
  // degrees it gives 2. The project's own projection is not changed.
  if (p >= 8) p = full_FOV < 180 ? 0 : 2;
  return createOptimizerScriptWithProjectionMode(mode, p, settings().optimizerStrategy, includePositions,
                                                 includePhotometric);
}

std::optional<std::string> cPTObject::createOptimizerScriptWithProjectionMode(std::int32_t mode,
                                                                              std::int32_t projectionCode,
                                                                              std::int32_t strategy,
                                                                              bool includePositions,
                                                                              bool includePhotometric) {
  std::string script;
  try {
    const cSettings& s = settings();
    raiseStatusUpdate("Preparing optimizer projection information");
    // This has to run before the i lines are written, because it changes the lens values they
    // contain. The change is made in the project itself and stays after the script is done.
    workAroundOptimizerZeroBug();
    script += create_p_line(false, projectionCode);

    raiseStatusUpdate("Preparing optimizer image information");
    bool first = true;
    // Every project image gets an i line, even one whose control points are not used. The v line
    // and the links count all images, so leaving one out would shift their numbers.
    for (const auto& image : colImageFiles) {
      // This number appears only in the script comment. It counts the images with control points
      // in use up to this one, starting at 0. If the second of three images is not in use, the
      // comments show 0, 0 and 1.
      std::int16_t number = -1;
      for (const auto& other : colImageFiles) {
        if (other->useControlPoint) ++number;
        if (other == image) break;
      }
      script += "# Image " + std::to_string(number) + " (" + image->name + ")" + CRLF;
      script += create_i_line(*image, first) + CRLF;
      first = false;
    }
    // create_cp_line and create_z_line look up their image numbers in this map, so it must be
    // current before either section is written.
    updateFilenameIndexMap();

    if (includePositions) {
      raiseStatusUpdate("Preparing optimizer contol point information");
      script += CRLF;
      script += "#Control points (count=" + std::to_string(colControlPoints.count()) + ")" + CRLF;
      for (const auto& cp : colControlPoints) {
        const auto a = fileDataForFilename(cp->Image1);
        const auto b = fileDataForFilename(cp->image2);
        if (!a->useControlPoint || !b->useControlPoint) continue;
        // Mode 1 takes the points marked for optimizing, mode 2 those marked for morph-to-fit and
        // mode 3 all of them. Any other mode takes none. The count in the heading above covers the
        // whole collection, including points skipped here.
        const bool selected = mode == 1 ? cp->useWhenOptimizing : mode == 2 ? cp->useMorphToFit : mode == 3;
        if (!selected) continue;
        const std::string line = create_cp_line(*cp);
        // A point the optimizer would not see shifts every later distance.
        if (line.empty()) throw VbError(vberr::InvalidCall, "control point between " + cp->Image1 + " and " +
                                                                cp->image2 + " could not be written");
        script += line;
      }
    }
    if (includePhotometric && colPhotometricPoints.count() > 0) {
      script += CRLF;
      script += "#Photometric data points (count=" + std::to_string(colPhotometricPoints.count()) + ")" + CRLF;
      raiseStatusUpdate("Preparing photometric data point information");
      for (const auto& point : colPhotometricPoints) script += create_z_line(*point);
    }
    raiseStatusUpdate("Preparing optimizer instructions");
    script += CRLF;
    // Modes 2 and 3 ignore the user's optimize flags and free only the pitch of the last image.
    // With three images that is "v p2".
    if (mode == 2 || mode == 3) {
      script += "v p" + std::to_string(static_cast<std::int32_t>(colImageFiles.count()) - 1);
    } else if (mode == 1) {
      // Positions and photometric values go on two separate v lines. If there is nothing to free
      // in one of them, its text is empty and only a line break remains.
      script += create_v_line(includePositions, false) + CRLF;
      script += create_v_line(false, includePhotometric) + CRLF;
    }
    // The x lines are written only for the own optimizer. The leading line break ends the v line
    // of modes 2 and 3, which has none of its own.
    if (usesOwnOptimizer()) {
      script += CRLF;
      // A negative strategy is written as 0.
      script += "x m" + std::to_string(s.optimizerMetric) + " s" + std::to_string(strategy < 0 ? 0 : strategy) +
                " x" + formatDoubleText(s.optimizerFTol1) + " y" + formatDoubleText(s.optimizerFTol2) + " i" +
                std::to_string(s.optimizerMaxFev) + " p" + std::to_string(s.optimizerPause);
      if (includePositions) {
        script += CRLF;
        script += "x A" + formatDoubleText(s.optimizerCameraYawPitchScaleFactor) + " D" +
                  formatDoubleText(s.optimizerCameraXYZScaleFactor) + " L" +
                  formatDoubleText(s.optimizerLensabcScaleFactor) + " F" +
                  formatDoubleText(s.optimizerLensFOVScaleFactor);
      }
      if (includePhotometric) {
        script += CRLF;
        script += "x d" + std::to_string(s.photometricDownsampleIterations) + " e" +
                  std::to_string(s.photometricOptimizerEvaluatePointsPerImage) + " n" +
                  std::to_string(s.photometricOptimizerMaxPointsPerImage) + " o" +
                  std::to_string(s.photometricOverexposureThreshold) + " u" +
                  std::to_string(s.photometricUnderexposureThreshold) + " r" +
                  std::to_string(s.photometricRegionCount);
        if (photometricOptions() && photometricOptions()->balance_exposure)
          script += " b" + std::to_string(indexForFilename(photometricOptions()->reference_image, false));
      }
    }
    return script;
  } catch (const std::exception& ex) {
    const VbError e = dynamic_cast<const VbError*>(&ex) ? *dynamic_cast<const VbError*>(&ex) : toVbError(ex);
    debugOutput("Error creating optimizer script: " + e.description());
    guardedMsgBox("Error creating optimizer script: " + e.description(), vb::OKOnly, "Error");
    return std::nullopt;
  }
}

std::string cPTObject::create_v_line(bool includePositions, bool includePhotometric) const {
  // Only images that have control points can be positioned. The list is fetched only when
  // positions are wanted, and is otherwise empty.
  const NameCollection withPoints = includePositions ? getImagesWithControlPoints() : NameCollection();
  const bool own = usesOwnStitcher();
  std::string fields;
  // Counts every image in project order, whether or not it adds a field, so the numbers agree with
  // the i lines.
  std::int32_t i = 0;
  for (const auto& f : colImageFiles) {
    const std::string n = std::to_string(i);
    const auto add = [&](const char* letter) { fields += std::string(" ") + letter + n; };
    if (includePositions && withPoints.hasKey(f->name)) {
      // A linked parameter is never freed on its own, because its value comes from the image it
      // points to. The same rule applies to every field below.
      if (f->optimizePitch && f->link_pitch.empty()) add("p");
      if (f->optimizeRoll && f->link_roll.empty()) add("r");
      if (f->optimizeYaw && f->link_yaw.empty()) add("y");
      if (own) {
        if (f->optimize_camera_A && f->link_camera_A.empty()) add("A");
        if (f->optimize_camera_B && f->link_camera_B.empty()) add("B");
        if (f->optimize_camera_C && f->link_camera_C.empty()) add("C");
        if (f->optimize_camera_D && f->link_camera_D.empty()) add("D");
        if (f->optimize_camera_E && f->link_camera_E.empty()) add("E");
        if (f->optimize_camera_F && f->link_camera_F.empty()) add("F");
      }
      // Lens parameters have a second condition: when one is linked across the project, the
      // image's own flag is ignored and the single field after the loop frees it instead.
      if (f->optimize_a && !link_a && f->link_a.empty()) add("a");
      if (f->optimize_b && !link_b && f->link_b.empty()) add("b");
      if (f->optimize_c && !link_c && f->link_c.empty()) add("c");
      if (f->optimize_d && !link_d && f->link_d.empty()) add("d");
      if (f->optimize_e && !link_e && f->link_e.empty()) add("e");
      if (f->optimize_g && !link_g && f->link_g.empty()) add("g");
      if (f->optimize_t && !link_t && f->link_t.empty()) add("t");
      if (f->optimize_FOV && !link_FOV && f->link_v.empty()) add("v");
    }
    if (includePhotometric && own) {
      if (f->optimize_photometric_exposure && f->link_photometric_exposure.empty()) add("X");
      // The comma keeps both calls under the one condition. Splitting this into two statements
      // without braces would add Z for every image.
      if (f->optimize_photometric_whitebalance && f->link_photometric_whitebalance.empty()) add("Y"), add("Z");
      if (f->optimize_photometric_vignette_ctr && f->link_photometric_vignette.empty()) add("P"), add("Q");
      if (f->optimize_photometric_vignette_params && f->link_photometric_vignette.empty()) add("T"), add("U"), add("V");
      if (f->optimize_photometric_response_curve && f->link_photometric_response_curve.empty())
        add("I"), add("J"), add("K"), add("L"), add("M");
    }
    ++i;
  }
  // For a project-wide link the i lines hold the value only on image 0 and refer to it everywhere
  // else. Freeing a0 therefore moves a for all images together.
  if (includePositions) {
    if (link_a && optimize_a) fields += " a0";
    if (link_b && optimize_b) fields += " b0";
    if (link_c && optimize_c) fields += " c0";
    if (link_d && optimize_d) fields += " d0";
    if (link_e && optimize_e) fields += " e0";
    if (link_g && optimize_g) fields += " g0";
    if (link_t && optimize_t) fields += " t0";
    if (link_FOV && optimize_FOV) fields += " v0";
  }
  // Each field brings its own leading space. An empty result means that nothing is free, and no
  // bare "v" is written.
  return fields.empty() ? std::string() : "v " + fields;
}

void cPTObject::workAroundOptimizerZeroBug() {
  // Only values that are exactly zero and about to be optimized are replaced, by 0.000001. Other
  // values stay as they are, and only a, b and c are treated this way, both on the project and on
  // each image.
  const float tiny = 0.000001f;
  if (optimize_a && lens_a == 0) lens_a = tiny;
  if (optimize_b && lens_b == 0) lens_b = tiny;
  if (optimize_c && lens_c == 0) lens_c = tiny;
  for (const auto& f : colImageFiles) {
    if (f->lens_a == 0 && f->optimize_a) f->lens_a = tiny;
    if (f->lens_b == 0 && f->optimize_b) f->lens_b = tiny;
    if (f->lens_c == 0 && f->optimize_c) f->lens_c = tiny;
  }
}

namespace {

// The reference image's yaw, pitch and roll that the line control points allow to optimize.
void referenceImageFreedom(std::int32_t projection, int hl, int vl, bool& yaw, bool& pitch, bool& roll) {
  yaw = pitch = roll = false;
  using namespace engine;
  // In these projections both horizontal and vertical lines can constrain the reference image. In
  // the next group only the vertical lines are counted.
  const bool bothStraight = projection == kProjRectilinear || projection == kProjSqueezedRectilinear ||
                            projection == kProjCompressedRectilinear || projection == kProjTransMercRectilinear ||
                            projection == kProjRectilinearWrapped;
  // The range test depends on the order of the projection constants. A constant inserted between
  // its two ends joins this group automatically.
  const bool verticalStraight = projection == kProjCylindrical || projection == kProjEquirectangular ||
                                projection == kProjMercator || projection == kProjMillerCylindrical ||
                                projection == kProjRectiPerspective ||
                                (projection >= kProjRectiCylHybrid && projection <= kProjMillerEquidistant3) ||
                                projection == kProjCylEx || projection == kProjRectilindrical;
  // One line of either kind frees only roll. Two or more vertical lines also free pitch, two or
  // more horizontal ones also free yaw, and one of each frees roll and pitch. With two horizontal
  // lines and one vertical, the result is yaw and roll.
  if (bothStraight) {
    if (vl > 1) pitch = roll = true;
    if (vl == 1) roll = true;
    if (hl > 1) yaw = roll = true;
    if (hl == 1) roll = true;
    if (hl == 1 && vl == 1) pitch = true;
  } else if (verticalStraight) {
    if (vl > 0) roll = true;
    if (vl > 1) pitch = true;
  }
  // If there are lines but no rule above applied, roll is freed together with the angle that suits
  // the kind of line. Two horizontal lines in a cylindrical panorama end up here with roll and
  // pitch. With no lines at all, the reference image stays fixed.
  if (hl + vl > 0 && !yaw && !pitch && !roll) {
    roll = true;
    if (hl > 0) pitch = true;
    if (vl > 0) yaw = true;
  }
}

// This is a plain substring search without word boundaries, so one instruction word can be found
// inside a longer one. Callers have to allow for that.
bool has(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

}  // namespace

void cPTObject::updateOptimizerSettingsFromInstructionSet(const std::string& text) {
  std::int16_t vl = 0, hl = 0;
  // The vertical count comes first here, while referenceImageFreedom expects the horizontal one
  // first. Both are plain integers, so the compiler would not notice a swap.
  getLineCPCount(vl, hl);
  // Everything is cleared first because the code below does not write every flag. While a lens
  // parameter is linked, for instance, the flags on the images are left alone and would otherwise
  // keep their old state.
  setOptimizeNothing();
  // The first member refers directly to the project's link flag, so assigning to it changes the
  // project.
  struct LensWord {
    bool& link;
    const char* linkWord;
    const char* unlinkWord;
  };
  LensWord words[] = {{link_a, "linka", "unlinka"}, {link_b, "linkb", "unlinkb"}, {link_c, "linkc", "unlinkc"},
                      {link_d, "linkd", "unlinkd"}, {link_e, "linke", "unlinke"}, {link_g, "linkg", "unlinkg"},
                      {link_t, "linkt", "unlinkt"}, {link_FOV, "linkv", "unlinkv"}};
  for (LensWord& w : words) {
    // The unlink word must be tested first, since "unlinka" contains "linka" and would otherwise
    // be read as a link. If neither word is present, the flag keeps its value.
    if (has(text, w.unlinkWord)) w.link = false;
    else if (has(text, w.linkWord)) w.link = true;
  }
  // The link flags already have their new values at this point. Each argument says only whether
  // the text asks for unlinking, not whether the parameter was linked before.
  propogateLensParamsToImages(has(text, "unlinka"), has(text, "unlinkb"), has(text, "unlinkc"), has(text, "unlinkd"),
                              has(text, "unlinke"), has(text, "unlinkg"), has(text, "unlinkt"), has(text, "unlinkv"));
  const bool opYaw = has(text, "opyaw"), opPitch = has(text, "oppitch"), opRoll = has(text, "oproll");
  const bool opFov = has(text, "opfov") || has(text, "opv");
  bool refYaw = false, refPitch = false, refRoll = false;
  referenceImageFreedom(projection, hl, vl, refYaw, refPitch, refRoll);
  std::int32_t position = 0;
  for (const auto& f : colImageFiles) {
    // The reference image is numbered from 1, so the counter is raised before the comparison.
    ++position;
    const bool isReference = position == referenceImage;
    // Every other image simply follows the instruction. The reference image also needs the line
    // control points to allow that angle, since it holds the panorama in place.
    f->optimizeYaw = opYaw && (!isReference || refYaw);
    f->optimizePitch = opPitch && (!isReference || refPitch);
    f->optimizeRoll = opRoll && (!isReference || refRoll);
    if (!link_a) f->optimize_a = has(text, "opa");
    if (!link_b) f->optimize_b = has(text, "opb");
    if (!link_c) f->optimize_c = has(text, "opc");
    if (!link_d) f->optimize_d = has(text, "opd");
    if (!link_e) f->optimize_e = has(text, "ope");
    if (!link_g) f->optimize_g = has(text, "opg");
    if (!link_t) f->optimize_t = has(text, "opt");
    // When the field of view is set per image, the reference image keeps its own. When it is
    // linked, the single project flag below applies to all images, the reference included.
    if (!link_FOV) f->optimize_FOV = !isReference && opFov;
  }
  // While a parameter is linked, only this project flag counts. create_v_line reads it to write
  // the one field for image 0, so the link flags must be settled before this step.
  if (link_a) optimize_a = has(text, "opa");
  if (link_b) optimize_b = has(text, "opb");
  if (link_c) optimize_c = has(text, "opc");
  if (link_d) optimize_d = has(text, "opd");
  if (link_e) optimize_e = has(text, "ope");
  if (link_g) optimize_g = has(text, "opg");
  if (link_t) optimize_t = has(text, "opt");
  if (link_FOV) optimize_FOV = opFov;
}

void cPTObject::equalizeParamsFromInstructionSet(const std::string& text) {
  std::int16_t vl = 0, hl = 0;
  getLineCPCount(vl, hl);
  // An angle is equalized only if no line control points bear on it: horizontal lines block yaw,
  // vertical lines block pitch, and either kind blocks roll. Doing it anyway would disturb the
  // levelling those lines describe.
  if (has(text, "eqyaw") && hl == 0) equalizeParams(0);
  if (has(text, "eqpitch") && vl == 0) equalizeParams(1);
  if (has(text, "eqroll") && vl == 0 && hl == 0) equalizeParams(2);
}

bool cPTObject::anythingToOptimize() const {
  if (optimize_a || optimize_b || optimize_c || optimize_FOV || optimize_d || optimize_e || optimize_g || optimize_t)
    return true;
  for (const auto& f : colImageFiles)
    if (f->optimizeYaw || f->optimizePitch || f->optimizeRoll) return true;
  return false;
}

void cPTObject::setOptimizeNothing() {
  optimizeAll(false);
  // The project flags are separate from the ones on the images, so both sets have to be cleared.
  optimize_a = optimize_b = optimize_c = optimize_d = optimize_e = optimize_g = optimize_t = optimize_FOV = false;
}

void cPTObject::optimizeAll(bool flag) {
  for (const auto& f : colImageFiles) f->optimizeAll(flag);
}

// ---- File names -----------------------------------------------------------------------

std::string cPTObject::getTemporaryScriptName() const { return corv::desk::getTemporaryScriptName(); }
std::string cPTObject::getUniqueTemporaryScriptName(const std::string& finalName) const {
  return corv::desk::getUniqueTemporaryScriptName(finalName);
}
std::string cPTObject::getUniqueTemporaryBatchName(const std::string& finalName) const {
  return corv::desk::getUniqueTemporaryBatchName(finalName);
}
std::string cPTObject::getUniqueTemporaryName(const std::string& folder, const std::string& prefix,
                                              const std::string& finalName, const std::string& extension) const {
  return corv::desk::getUniqueTemporaryName(folder, prefix, finalName, extension);
}
std::string cPTObject::getTemporaryFileName(const std::string& inputName, const std::string& identifier,
                                            const std::string& extension) const {
  return corv::desk::getTemporaryFileName(inputName, identifier, extension);
}
std::vector<std::string> cPTObject::getTemporaryFileNames(const std::vector<std::string>& inputNames,
                                                          const std::string& identifier,
                                                          const std::string& extension) const {
  return corv::desk::getTemporaryFileNames(inputNames, identifier, extension);
}
std::string cPTObject::getPanoToolsOutputBaseName(const std::string& finalName, std::int32_t processNumber) const {
  return corv::desk::getPanoToolsOutputBaseName(finalName, processNumber);
}
KeyedCollection<std::string> cPTObject::getPanoToolsOutputFilenames(const std::string& finalName,
                                                                    const std::vector<std::string>& inputNames,
                                                                    bool multiFileOutput,
                                                                    std::int32_t processCount) const {
  return corv::desk::getPanoToolsOutputFilenames(finalName, inputNames, multiFileOutput, processCount);
}
std::vector<std::string> cPTObject::getExpectedNamesForMultilayerTIFFOutput(const std::string& finalName,
                                                                            std::int32_t inputCount) const {
  return corv::desk::getExpectedNamesForMultilayerTIFFOutput(finalName, inputCount);
}
std::string cPTObject::getLayoutImageName() const {
  std::vector<std::string> names;
  for (const auto& f : colImageFiles) names.push_back(f->name);
  return layoutImageName(names);
}
void cPTObject::clearUpTempFiles() const {
  // Files that are already gone are skipped, and a file that cannot be deleted is passed over
  // without a message. The list itself is not emptied, so a second call goes through the same
  // names again.
  cFileChecker files;
  for (const std::string& name : colFilenamesToCleanUp)
    if (files.FileExists(name)) std::remove(name.c_str());
}

// ---- User-defined projection and interpolation script -----------------------------------

bool cPTObject::needsUserDefinedProjectionScript() const {
  return corv::desk::needsUserDefinedProjectionScript(projection, settings());
}

std::string cPTObject::getUserDefinedProjectionScript() const { return userDefinedProjectionScriptText(settings()); }

std::string cPTObject::writeUserDefinedProjectionScript() {
  // The number runs from 1 to 11 and then starts again at 1: after 10 comes 11, and after 11 comes
  // 1. The file names therefore repeat after eleven scripts, and an older file is then written
  // over.
  projectionFileCounter_ = projectionFileCounter_ > 10 ? 1 : projectionFileCounter_ + 1;
  char number[16];
  std::snprintf(number, sizeof number, "%02d", projectionFileCounter_);
  // In the program's private folder: two running programs never share it.
  const std::string name = app().privateTemporaryFolder() + "qrv_projection" + number + ".txt";
  // writeTextFile ends the text with one more CR LF.
  const std::string text = getUserDefinedProjectionScript();
  // The last two characters are cut off because they are the text's own line break. The text must
  // therefore end in CR LF, or real content would be lost.
  writeTextFile(text.substr(0, text.size() - 2), name);
  return name;
}

std::string cPTObject::getQRVInterpolateScript(std::int16_t firstImage, std::int16_t secondImage, float a, float b,
                                               float c) {
  const auto first = fileDataForIndex(firstImage);
  const auto second = fileDataForIndex(secondImage);
  // Both images must exist, as their sizes and names are read below. A missing one gives an empty
  // string without a message box.
  if (!first || !second) {
    debugOutput("No images...cannot create QRVInterpolate Script");
    return {};
  }
  try {
    const std::string lens = std::to_string(LENS_TYPE);
    // The output takes its size from the first image and its field of view from the project, while
    // a, b and c are the values passed in by the caller.
    std::string out = "p f" + lens + " w" + std::to_string(first->width) + " h" + std::to_string(first->height) +
                      " v" + vbTextSingle(lens_FOV) + " a" + vbTextSingle(a) + " b" + vbTextSingle(b) + " c" +
                      vbTextSingle(c) + " " + CRLF + CRLF;
    // Both names are checked before either is quoted into an i line. The exception is caught at
    // the end of this method, so the caller then gets an empty string.
    requireSafeName(first->name);
    requireSafeName(second->name);
    out += "i f" + lens + " w" + std::to_string(first->width) + " h" + std::to_string(first->height) +
           " y0 p0 r0 v" + vbTextSingle(first->lens_FOV) + " n" + quoteString(first->name) + " X0 Y0 Z0" + CRLF;
    // The second image has no field of view of its own here. "v=0" refers to the first i line, so
    // both images share the first one's value.
    out += "i f" + lens + " w" + std::to_string(second->width) + " h" + std::to_string(second->height) +
           " y0 p0 r0 v=0 n" + quoteString(second->name) + " X1 Y0 Z0" + CRLF + CRLF;
    // Without the explicit std::string this would try to add two character pointers, which does
    // not compile.
    out += std::string("v r0 y1 p1 r1") + CRLF + CRLF;
    CPCollection points;
    // If the two images share no control points, the list stays empty and the script has no c
    // lines.
    if (auto found = getControlPointsForImageIndexes(firstImage, secondImage)) points = std::move(*found);
    for (const auto& cp : points) {
      // The c line always names the images as n0 and N1, so the point's first side must lie on the
      // first image. A point stored the other way round is swapped before it is written.
      if (cp->Image1 == second->name) swapControlPointData(*cp);
      out += "c n0 N1 " + cp->getCLinePartialSyntax() + CRLF;
    }
    for (const auto& triangle : colTriangles) {
      // The positions refer to the list whose c lines were just written, in the same order. They
      // count from 1, so anything below 1 means that a corner has no matching point.
      std::int32_t index[3] = {-1, -1, -1};
      bool complete = true;
      for (int v = 0; v < 3; ++v) {
        const auto vertex = triangle->getVertexAsControlPoint(v);
        index[v] = vertex ? getIndexOfCPMatchingCP(*vertex, points) : -1;
        if (index[v] < 1) complete = false;
      }
      if (!complete) {
        debugOutput("getQRVInterpolateScript: Error -- cannot find control point for triangle");
        // A triangle with a missing corner is left out and the rest still follow, because a t line
        // needs all three point numbers.
        continue;
      }
      // The script counts points from 0. Corners found at positions 1, 4 and 2 on the first image
      // give "t 0 3 1 i0". A triangle on any other image is written with i1.
      out += "t " + std::to_string(index[0] - 1) + " " + std::to_string(index[1] - 1) + " " +
             std::to_string(index[2] - 1) + (triangle->imageName == first->name ? " i0" : " i1") + CRLF;
    }
    return out;
  } catch (const std::exception& ex) {
    const VbError e = dynamic_cast<const VbError*>(&ex) ? *dynamic_cast<const VbError*>(&ex) : toVbError(ex);
    // Failure ends in an empty string here, not an empty optional as in the stitcher and optimizer
    // scripts. Callers have to test the text itself.
    guardedMsgBox("Error creating QRVInterpolate Script: " + std::to_string(e.number()) + ": " + e.description(),
                  vb::OKOnly, "");
    return {};
  }
}

}  // namespace corv::desk
