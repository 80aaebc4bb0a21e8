// The project values that the settings file keeps in its section "LastUsed":
// the settings read them into the current project at start-up and write the
// project's values back at shut-down. The project model implements
// ILastUsedProject and hands itself to cSettings::setLastUsedProject; until it
// does, the settings keep the values in a cLastUsedValues of their own, so a
// file read and saved again keeps them.
#pragma once

#include <string>

namespace corv::desk {

enum class LastUsedValue {
  FOV,                    // lens_FOV (single)
  LensType,               // LENS_TYPE (16-bit)
  a, b, c, d, e, g, t,    // lens_a .. lens_t (single)
  OutputProjection,       // projection (32-bit)
  FileFormat,             // output_file_format (16-bit)
  InterpolatorQuality,    // interpolatorSetting (16-bit)
  FocalLengthMultiplier,  // focal_length_multiplier (single)
};

class ILastUsedProject {
 public:
  virtual ~ILastUsedProject() = default;
  // The project's current value (whole numbers as they are).
  virtual double lastUsedValue(LastUsedValue which) const = 0;
  // Sets the value through the project's own setter.
  virtual void setLastUsedValue(LastUsedValue which, double value) = 0;
  virtual std::string postProcessCmdLine() const = 0;
  virtual void setPostProcessCmdLine(const std::string& commandLine) = 0;
};

// The values a new project starts with, kept as plain data.
class cLastUsedValues : public ILastUsedProject {
 public:
  double lastUsedValue(LastUsedValue which) const override { return values_[static_cast<int>(which)]; }
  void setLastUsedValue(LastUsedValue which, double value) override { values_[static_cast<int>(which)] = value; }
  std::string postProcessCmdLine() const override { return commandLine_; }
  void setPostProcessCmdLine(const std::string& commandLine) override { commandLine_ = commandLine; }

 private:
  //                 FOV  type a  b       c  d  e  g  t  proj format interp multiplier
  double values_[13] = {50, 0, 0, 0.0001, 0, 0, 0, 0, 0, 1,   1,     1,     1};
  std::string commandLine_;
};

}  // namespace corv::desk
