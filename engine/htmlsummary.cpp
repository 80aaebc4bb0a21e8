// The HTML summary of a photometric optimization. The page is put together
// piece by piece (no text of it is ever used as a format), every name in it
// is escaped, and its charts are drawn on canvases by the script in the page
// itself, so it needs no network.
#include "engine/htmlsummary.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/numbertext.h"
#include "engine/optimize_photometric.h"
#include "engine/photometric.h"
#include "engine/results.h"

namespace corv::engine {
namespace {

using text::Line;

// Both histograms are counted and written with this many rows. The last bin is open-ended: binOf
// puts an error of 15 or more bin widths there, however large it is.
constexpr int kHistogramBins = 16;
// Used as the divisor of the sampling step in appendErrorTable, so it is a target and not a cap.
// The division drops its remainder: 399 points give step 1 and 399 rows, 400 points give step 2
// and 200 rows.
constexpr int kErrorSampleRows = 200;

// Ends inside an open script element. Whatever is appended next is read as JavaScript until
// kPageScript closes the element.
const char* const kPageHead = R"PAGE(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Corvanta Optimization Summary</title>
<style>
  body { font-family: Arial, Helvetica, sans-serif; margin: 20px; color: #222; }
  h1 { font-size: 24px; }
  h2 { font-size: 20px; }
  h3 { font-size: 16px; margin-top: 28px; }
  hr { width: 80%; margin-left: 0; }
  .chart { width: 900px; height: 500px; }
</style>
<script>
)PAGE";

// The drawing code: line, scatter, bar and column charts on canvases.
const char* const kPageScript = R"PAGE(
  var chartPalette = ["#3366cc", "#dc3912", "#ff9900", "#109618", "#990099"];

  function chartCanvas(id, width, height) {
    var holder = document.getElementById(id);
    if (!holder) return null;
    holder.style.height = height + "px";
    var canvas = document.createElement("canvas");
    var ratio = window.devicePixelRatio || 1;
    canvas.width = Math.round(width * ratio);
    canvas.height = Math.round(height * ratio);
    canvas.style.width = width + "px";
    canvas.style.height = height + "px";
    holder.appendChild(canvas);
    var ctx = canvas.getContext("2d");
    if (!ctx) return null;
    ctx.scale(ratio, ratio);
    ctx.fillStyle = "#ffffff";
    ctx.fillRect(0, 0, width, height);
    ctx.font = "12px Arial, sans-serif";
    return ctx;
  }

  function tickText(value) {
    var size = Math.abs(value);
    if (value !== 0 && (size >= 100000 || size < 0.01)) return value.toPrecision(2);
    return String(Math.round(value * 100) / 100);
  }

  function niceStep(span, count) {
    var raw = span / Math.max(count, 1);
    var power = Math.pow(10, Math.floor(Math.log(raw) / Math.LN10));
    var steps = [1, 2, 2.5, 5, 10];
    for (var i = 0; i < steps.length; i++) {
      if (steps[i] * power >= raw) return steps[i] * power;
    }
    return 10 * power;
  }

  // An axis from fixed limits and grid lines, or from the values themselves.
  function makeAxis(values, setup) {
    var axis = { log: !!setup.log, ticks: [] };
    var i;
    if (setup.fixed) {
      axis.min = setup.fixed.min;
      axis.max = setup.fixed.max;
      var lines = Math.max(setup.fixed.gridlines, 2);
      for (i = 0; i < lines; i++) axis.ticks.push(axis.min + (axis.max - axis.min) * i / (lines - 1));
      return axis;
    }
    var low = Infinity, high = -Infinity;
    for (i = 0; i < values.length; i++) {
      var v = values[i];
      if (typeof v !== "number" || !isFinite(v) || (axis.log && v <= 0)) continue;
      low = Math.min(low, v);
      high = Math.max(high, v);
    }
    if (axis.log) {
      if (low === Infinity) { low = 1; high = 10; }
      axis.min = Math.floor(Math.log(low) / Math.LN10);
      axis.max = Math.ceil(Math.log(high) / Math.LN10);
      if (axis.max <= axis.min) axis.max = axis.min + 1;
      for (i = axis.min; i <= axis.max; i++) axis.ticks.push(Math.pow(10, i));
      return axis;
    }
    if (low === Infinity) { low = 0; high = 1; }
    if (setup.includeZero) { low = Math.min(low, 0); high = Math.max(high, 0); }
    if (high - low < 1e-9) { low -= 1; high += 1; }
    var step = niceStep(high - low, 6);
    axis.min = Math.floor(low / step) * step;
    axis.max = Math.ceil(high / step) * step;
    for (var t = axis.min; t <= axis.max + step / 2; t += step) axis.ticks.push(Math.round(t / step) * step);
    return axis;
  }

  // Where a value lies along an axis drawn from start over length pixels.
  function place(axis, value, start, length) {
    if (axis.log) {
      if (!(value > 0)) return NaN;
      return start + (Math.log(value) / Math.LN10 - axis.min) / (axis.max - axis.min) * length;
    }
    return start + (value - axis.min) / (axis.max - axis.min) * length;
  }

  function drawTitle(ctx, title) {
    ctx.fillStyle = "#222222";
    ctx.font = "bold 14px Arial, sans-serif";
    ctx.textAlign = "left";
    ctx.textBaseline = "top";
    ctx.fillText(title, 12, 10);
    ctx.font = "12px Arial, sans-serif";
  }

  function drawLegend(ctx, series, x, y) {
    ctx.textAlign = "left";
    ctx.textBaseline = "middle";
    for (var i = 0; i < series.length; i++) {
      ctx.fillStyle = series[i].color;
      ctx.fillRect(x, y + i * 20 - 5, 10, 10);
      ctx.fillStyle = "#222222";
      ctx.fillText(String(series[i].name), x + 16, y + i * 20);
    }
  }

  function drawXGrid(ctx, axis, area, vertical) {
    ctx.strokeStyle = "#dddddd";
    ctx.fillStyle = "#444444";
    ctx.lineWidth = 1;
    for (var i = 0; i < axis.ticks.length; i++) {
      var t = axis.ticks[i];
      if (vertical) {
        var y = place(axis, t, area.bottom, area.top - area.bottom);
        ctx.beginPath();
        ctx.moveTo(area.left, Math.round(y) + 0.5);
        ctx.lineTo(area.right, Math.round(y) + 0.5);
        ctx.stroke();
        ctx.textAlign = "right";
        ctx.textBaseline = "middle";
        ctx.fillText(tickText(t), area.left - 6, y);
      } else {
        var x = place(axis, t, area.left, area.right - area.left);
        ctx.beginPath();
        ctx.moveTo(Math.round(x) + 0.5, area.top);
        ctx.lineTo(Math.round(x) + 0.5, area.bottom);
        ctx.stroke();
        ctx.textAlign = "center";
        ctx.textBaseline = "top";
        ctx.fillText(tickText(t), x, area.bottom + 6);
      }
    }
  }

  function drawFrame(ctx, area) {
    ctx.strokeStyle = "#888888";
    ctx.strokeRect(area.left + 0.5, area.top + 0.5, area.right - area.left, area.bottom - area.top);
  }

  function drawAxisTitles(ctx, area, xTitle, yTitle) {
    ctx.fillStyle = "#222222";
    ctx.textAlign = "center";
    ctx.textBaseline = "top";
    if (xTitle) ctx.fillText(String(xTitle), (area.left + area.right) / 2, area.bottom + 26);
    if (yTitle) {
      ctx.save();
      ctx.translate(16, (area.top + area.bottom) / 2);
      ctx.rotate(-Math.PI / 2);
      ctx.fillText(String(yTitle), 0, 0);
      ctx.restore();
    }
  }

  // Line and scatter charts: every series a list of [x, y] points.
  function drawXYChart(id, setup) {
    var ctx = chartCanvas(id, setup.width, setup.height);
    if (!ctx) return;
    var xs = [], ys = [], s, i;
    for (s = 0; s < setup.series.length; s++) {
      for (i = 0; i < setup.series[s].points.length; i++) {
        xs.push(setup.series[s].points[i][0]);
        ys.push(setup.series[s].points[i][1]);
      }
    }
    var xAxis = makeAxis(xs, setup.x), yAxis = makeAxis(ys, setup.y);
    var area = { left: 70, top: 40, right: setup.width - 230, bottom: setup.height - 50 };
    drawTitle(ctx, setup.title);
    drawXGrid(ctx, xAxis, area, false);
    drawXGrid(ctx, yAxis, area, true);
    drawFrame(ctx, area);
    drawAxisTitles(ctx, area, setup.x.title, setup.y.title);
    ctx.save();
    ctx.beginPath();
    ctx.rect(area.left, area.top, area.right - area.left, area.bottom - area.top);
    ctx.clip();
    for (s = 0; s < setup.series.length; s++) {
      var series = setup.series[s];
      ctx.strokeStyle = series.color;
      ctx.fillStyle = series.color;
      ctx.lineWidth = 2;
      var drawing = false;
      if (setup.kind === "line") ctx.beginPath();
      for (i = 0; i < series.points.length; i++) {
        var x = place(xAxis, series.points[i][0], area.left, area.right - area.left);
        var y = place(yAxis, series.points[i][1], area.bottom, area.top - area.bottom);
        if (!isFinite(x) || !isFinite(y)) { drawing = false; continue; }
        if (setup.kind === "line") {
          if (drawing) ctx.lineTo(x, y); else ctx.moveTo(x, y);
          drawing = true;
        } else {
          ctx.beginPath();
          ctx.arc(x, y, 3, 0, 2 * Math.PI);
          ctx.fill();
        }
      }
      if (setup.kind === "line") ctx.stroke();
    }
    ctx.restore();
    drawLegend(ctx, setup.series, area.right + 20, area.top + 10);
  }

  // Bar (horizontal) and column charts: one group of bars per category.
  function drawCategoryChart(id, setup) {
    var ctx = chartCanvas(id, setup.width, setup.height);
    if (!ctx) return;
    var values = [], s, c;
    for (s = 0; s < setup.series.length; s++) values = values.concat(setup.series[s].values);
    var axis = makeAxis(values, { includeZero: true });
    var count = Math.max(setup.categories.length, 1);
    var area;
    if (setup.horizontal) {
      var plotWidth = Math.round(setup.width * (setup.areaWidth || 0.65));
      var left = Math.min(220, Math.round((setup.width - plotWidth) / 2));
      area = { left: left, top: 40, right: left + plotWidth, bottom: setup.height - 40 };
    } else {
      area = { left: 70, top: 40, right: setup.width - 230, bottom: setup.height - 60 };
    }
    drawTitle(ctx, setup.title);
    drawXGrid(ctx, axis, area, !setup.horizontal);
    drawFrame(ctx, area);
    var band = ((setup.horizontal ? area.bottom - area.top : area.right - area.left)) / count;
    var bar = band * 0.7 / Math.max(setup.series.length, 1);
    var zero = setup.horizontal ? place(axis, 0, area.left, area.right - area.left)
                               : place(axis, 0, area.bottom, area.top - area.bottom);
    for (c = 0; c < setup.categories.length; c++) {
      var start = (setup.horizontal ? area.top : area.left) + band * c + band * 0.15;
      for (s = 0; s < setup.series.length; s++) {
        var v = setup.series[s].values[c];
        if (typeof v !== "number" || !isFinite(v)) continue;
        var end = setup.horizontal ? place(axis, v, area.left, area.right - area.left)
                                  : place(axis, v, area.bottom, area.top - area.bottom);
        ctx.fillStyle = setup.series[s].color;
        if (setup.horizontal) ctx.fillRect(Math.min(zero, end), start + s * bar, Math.abs(end - zero), bar - 1);
        else ctx.fillRect(start + s * bar, Math.min(zero, end), bar - 1, Math.abs(end - zero));
      }
      ctx.fillStyle = "#222222";
      var label = String(setup.categories[c]);
      if (setup.horizontal) {
        if (label.length > 30) label = label.substring(0, 29) + "\u2026";
        ctx.textAlign = "right";
        ctx.textBaseline = "middle";
        ctx.fillText(label, area.left - 6, area.top + band * (c + 0.5));
      } else {
        ctx.textAlign = "center";
        ctx.textBaseline = "top";
        ctx.fillText(label, area.left + band * (c + 0.5), area.bottom + 6);
      }
    }
    drawAxisTitles(ctx, area, setup.horizontal ? "" : setup.categoryTitle, setup.horizontal ? "" : setup.valueTitle);
    drawLegend(ctx, setup.series, area.right + 20, area.top + 10);
  }

  function tableColumn(table, index) {
    var out = [];
    for (var r = 1; r < table.length; r++) out.push(table[r][index]);
    return out;
  }

  function tablePoints(table, xIndex, yIndex) {
    var out = [];
    for (var r = 1; r < table.length; r++) out.push([table[r][xIndex], table[r][yIndex]]);
    return out;
  }

  function drawCharts() {
    var charts = [
      function () {
        drawCategoryChart("chart_adj_div", {
          title: "Exposure and Whitebalance Adjustments by Image", width: 900,
          height: 50 + 50 * (image_data.length - 1), horizontal: true, areaWidth: 0.65,
          categories: tableColumn(image_data, 1),
          series: [
            { name: image_data[0][2], color: "green", values: tableColumn(image_data, 2) },
            { name: image_data[0][3], color: "blue", values: tableColumn(image_data, 3) },
            { name: image_data[0][4], color: "red", values: tableColumn(image_data, 4) }
          ]
        });
      },
      function () {
        var curve = { min: 0, max: 256, gridlines: 17 };
        drawXYChart("chart_rc_div", {
          title: "Reponse Curve", width: 900, height: 500, kind: "line",
          x: { title: photometric_data[0][0], fixed: curve }, y: { fixed: curve },
          series: [
            { name: photometric_data[0][0], color: chartPalette[0], points: tablePoints(photometric_data, 0, 0) },
            { name: photometric_data[0][1], color: chartPalette[1], points: tablePoints(photometric_data, 0, 1) },
            { name: photometric_data[0][2], color: chartPalette[2], points: tablePoints(photometric_data, 0, 2) }
          ]
        });
      },
      function () {
        drawXYChart("chart_vc_div", {
          title: "Vignette Curve", width: 900, height: 500, kind: "line",
          x: { title: photometric_data[0][3], fixed: { min: 0, max: 100, gridlines: 11 } },
          y: { title: photometric_data[0][4], fixed: { min: 0, max: 110, gridlines: 12 } },
          series: [
            { name: photometric_data[0][4], color: chartPalette[0], points: tablePoints(photometric_data, 3, 4) }
          ]
        });
      },
      function () {
        var starts = tableColumn(err_histogram_data, 1);
        for (var i = 0; i < starts.length; i++) starts[i] = tickText(starts[i]);
        drawCategoryChart("chart_errhist_div", {
          title: "Error Distribution", width: 900, height: 500, horizontal: false,
          categories: starts, categoryTitle: err_histogram_data[0][1], valueTitle: "percent",
          series: [
            { name: err_histogram_data[0][2], color: "red", values: tableColumn(err_histogram_data, 2) },
            { name: err_histogram_data[0][4], color: "green", values: tableColumn(err_histogram_data, 4) }
          ]
        });
      },
      function () {
        drawXYChart("chart_err_div", {
          title: "Adjusted/Unadjusted Errors (sample)", width: 900, height: 500, kind: "scatter",
          x: { title: error_data[0][4], log: true }, y: { title: error_data[0][3], log: true },
          series: [{ name: error_data[0][3], color: chartPalette[0], points: tablePoints(error_data, 4, 3) }]
        });
      }
    ];
    var drawn = 0;
    for (var k = 0; k < charts.length; k++) {
      try {
        charts[k]();
        drawn++;
      } catch (problem) {
        if (window.console) window.console.log("chart " + k + ": " + problem);
      }
    }
    document.body.setAttribute("data-charts-drawn", String(drawn));
  }

  window.addEventListener("load", drawCharts);
</script>
</head>
<body>
<h1>Exposure, Whitebalance and Vignetting</h1>
<h2>Summary</h2>
<ul>
)PAGE";

// Converts towards zero, so -3.7 becomes -3. Casting a double that does not fit an int is
// undefined behaviour, hence the two steps before the cast.
int truncatedInt(double value) {
  // Has to come before the clamp, which would hand a NaN through unchanged to the cast. Infinities
  // also end up as 0 here and not at a limit of int.
  if (!std::isfinite(value)) return 0;
  // Both limits of a 32-bit int are exact as doubles, so a clamped value fits the cast.
  value = std::clamp(value, static_cast<double>(std::numeric_limits<int>::min()),
                     static_cast<double>(std::numeric_limits<int>::max()));
  return static_cast<int>(value);
}

// The file name after its last "\" or "/".
std::string_view baseName(std::string_view path) {
  // Both separators count on any platform, because a project may hold paths written on another
  // system. The result is a view into the caller's text, and it is empty when the path ends in a
  // separator.
  const std::size_t slash = path.find_last_of("\\/");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Length of the UTF-8 sequence at text[pos], 0 when it is not one.
std::size_t utf8Length(std::string_view text, std::size_t pos) {
  // Plain char may be signed. Without the cast, bytes from 0x80 up could be negative and miss the
  // ranges below. The lead byte is read unchecked, so pos must be less than text.size().
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(pos);
  std::size_t length = 0;
  std::uint32_t code = 0;
  // 0xC0 and 0xC1 could only start overlong forms of ASCII, so two-byte leads begin at 0xC2 and
  // need no overlong test further down. ASCII and stray continuation bytes match no range and give
  // 0; javaScriptString deals with ASCII before it calls this.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07u;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is refused here, before the loop would read past the
  // view.
  if (pos + length > text.size()) return 0;
  // Continuation bytes look like 10xxxxxx and add six bits apiece. For E2 82 AC the code goes from
  // 0x2 to 0x82 to 0x20AC.
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(pos + k) & 0xC0u) != 0x80u) return 0;
    code = (code << 6) | (byte(pos + k) & 0x3Fu);
  }
  // No overlong forms, no surrogates, nothing above U+10FFFF.
  if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF))) return 0;
  // Surrogates fit the three-byte pattern (lead byte 0xED), so the bit tests above let them
  // through and the decoded value has to be checked.
  if (code >= 0xD800 && code <= 0xDFFF) return 0;
  return length;
}

// Writes exactly four hex digits, so code must not exceed 0xFFFF; higher bits would be dropped.
// The callers pass ASCII characters, U+FFFD, U+2028 or U+2029.
void appendUnicodeEscape(std::string& out, unsigned code) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += "\\u";
  // Takes the highest four bits first: '<' is 0x3C and gives the digits 0, 0, 3, C.
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 0xFu];
}

// Rows are elements of a JavaScript array, separated by commas. The header row is an element too,
// so it counts as the last one when no data rows follow.
void appendRowEnd(std::string& out, bool last) { out += last ? "\n" : ",\n"; }

// Row 0 holds headings that the script reuses as legend names, and its table helpers start at row
// 1. The script picks columns by number (1 for the name, 2 to 4 for the bars), so a column moved
// here must be moved there as well. The number of rows also sets the height of the chart.
void appendImageTable(const Project& project, std::string& out) {
  // The rows mix text written through line with direct appends to out by appendRowEnd. The order
  // of the output therefore relies on line passing its text on at once.
  Line line{out};
  line.text("  var image_data = [\n");
  line.text("   [\"ImageNum\", \"Image Name\", \"Exposure Adj\", \"WB (Blue) Adj\", \"WB (Red) Adj\"]");
  appendRowEnd(out, project.images.empty());
  for (std::size_t i = 0; i < project.images.size(); ++i) {
    const ImageParams& image = project.images[i];
    // The path is shortened before it is escaped. The other way round, baseName would find the
    // backslashes that the escaping adds and cut the literal apart, opening quote included.
    line.text("   [").integer(static_cast<long long>(i)).text(", ").text(javaScriptString(baseName(image.fileName)));
    line.text(", ").fixed(image.X, 2).text(", ").fixed(image.Y, 2).text(", ").fixed(image.Z, 2).text("]");
    appendRowEnd(out, i + 1 == project.images.size());
  }
  line.text("  ];\n");
}

// Serves two charts from one table: columns 0 to 2 are the response curves and columns 3 and 4 the
// vignette curve. The current values come from the first image alone; other images with different
// parameters do not show up here.
void appendCurveTable(const Project& project, std::string& out) {
  Line line{out};
  // Zero weights stand for the default curve. Without images, weights stays zero too, so both
  // response columns are equal, and T, U and V at 0 give a flat transmission of 100 percent.
  double defaultWeights[kResponseBasisCount] = {};
  double weights[kResponseBasisCount] = {};
  double T = 0.0, U = 0.0, V = 0.0;
  if (!project.images.empty()) {
    const ImageParams& image = project.images.front();
    // The position in this list decides which basis function a value weights, so the order must
    // match the one responseTable expects.
    const double own[kResponseBasisCount] = {image.I, image.J, image.K, image.L, image.M};
    std::copy(own, own + kResponseBasisCount, weights);
    T = image.T;
    U = image.U;
    V = image.V;
  }
  // A is scratch space for both curves. The default inverse has to be taken before the second
  // responseTable call overwrites A.
  double A[kResponseSamples], defaultB[kResponseSamples], currentB[kResponseSamples];
  responseTable(defaultWeights, A);
  inverseTable(A, defaultB);
  responseTable(weights, A);
  inverseTable(A, currentB);

  line.text("  var photometric_data = [\n");
  // The script draws these columns on fixed axes: 0 to 256 for the response curves, 0 to 110 for
  // the transmission. Parts of a curve beyond those limits are clipped.
  line.text("   [\"Linear\", \"Default Response Curve\", \"Current Response Curve\", \"Radial Distance (precent)\", "
            "\"Light Transmission (percent)\"],\n");
  for (int i = 0; i < kResponseSamples; ++i) {
    // r is the distance from the centre as a fraction, 0 at i = 0 and 1 at i = 255. The same i
    // thus serves as a pixel level in the first columns and as a radius in the last two.
    const double r = i / 255.0, r2 = r * r;
    // A polynomial in even powers of r, evaluated from r2 to avoid calls to pow. With V = 0.25 and
    // U = T = 0, the gain at r = 1 is 1.25 and the transmission 100 / 1.25 = 80.0.
    const double gain = 1.0 + V * r2 + U * r2 * r2 + T * r2 * r2 * r2;
    // The transmission is the reciprocal of the correcting gain. A gain that is zero, negative or
    // not a number gives 0, so no infinity or NaN from this division gets into the script's data.
    const double transmission = gain > 0.0 ? 100.0 / gain : 0.0;
    line.text("   [").integer(i).text(", ").fixed(defaultB[i], 1).text(", ").fixed(currentB[i], 1);
    line.text(", ").fixed(100.0 * i / 255.0, 1).text(", ").fixed(transmission, 1).text("]");
    appendRowEnd(out, i + 1 == kResponseSamples);
  }
  line.text("  ];\n");
}

// The population form, divided by n and not n - 1: {2, 4} has mean 3 and gives 1. An empty list or
// a single finite value gives 0. A NaN or infinite value makes the result NaN, which
// appendHistogramTable catches when it tests the width.
double standardDeviation(const std::vector<double>& values) {
  if (values.empty()) return 0.0;
  double mean = 0.0;
  for (double v : values) mean += v;
  mean /= static_cast<double>(values.size());
  double squares = 0.0;
  for (double v : values) squares += (v - mean) * (v - mean);
  return std::sqrt(squares / static_cast<double>(values.size()));
}

int binOf(double error, double width) {
  const double bin = error / width;
  if (!(bin >= 0.0)) return 0;  // negative or not a number
  // The comparison is made on the double, before the cast, since a very large or infinite quotient
  // would not fit an int.
  return bin >= kHistogramBins - 1 ? kHistogramBins - 1 : static_cast<int>(bin);
}

// Compares the errors before and after adjustment over the same points. Both sets share one bin
// width, so bars with the same index cover the same range of errors and can be drawn side by side.
void appendHistogramTable(const Project& project, std::string& out) {
  Line line{out};
  std::vector<double> unadjusted, corrected;
  for (const PhotoPoint& point : project.photoPoints) {
    // Adds one value per point to both lists, so they have equal length and can share one total
    // below. The corrected error of a point is the mean of its two sides.
    unadjusted.push_back(unadjustedError(point));
    corrected.push_back((point.first.error + point.second.error) / 2.0);
  }
  // The geometric mean of a quarter of each deviation, a compromise between a narrow and a wide
  // set. Deviations of 4 and 16 give sqrt(1 * 4) = 2.
  double width = std::sqrt((standardDeviation(corrected) / 4.0) * (standardDeviation(unadjusted) / 4.0));
  // Written as a negated comparison so that a NaN width is caught along with zero.
  if (!(width > 0.0) || !std::isfinite(width)) {
    // No spread in one of the two sets: bins that cover the largest error.
    double largest = 0.0;
    // Infinite errors are left out of the search. One of them would make the width infinite, and
    // the finite errors would then fall into bin 0.
    for (double e : unadjusted) largest = std::max(largest, std::isfinite(e) ? e : 0.0);
    for (double e : corrected) largest = std::max(largest, std::isfinite(e) ? e : 0.0);
    // Dividing by one less than the bin count puts the largest error at the start of the last bin:
    // 30 gives width 2, and 30 / 2 is bin 15. When no error is above zero, a width of 1 keeps
    // binOf from dividing by zero.
    width = largest > 0.0 ? largest / (kHistogramBins - 1) : 1.0;
  }
  int before[kHistogramBins] = {}, after[kHistogramBins] = {};
  for (double e : unadjusted) ++before[binOf(e, width)];
  for (double e : corrected) ++after[binOf(e, width)];
  // At least 1, so that a project without points gets shares of 0 and not 0 / 0.
  const double total = static_cast<double>(std::max<std::size_t>(unadjusted.size(), 1));

  line.text("  var err_histogram_data = [\n");
  line.text("   [\"Bin\", \"Unadjusted Bin Start\", \"Error before adjustment\", \"Adjusted Bin Start\", "
            "\"Error after adjustment\"],\n");
  for (int b = 0; b < kHistogramBins; ++b) {
    // The bin start is written twice in a row, once per set, because the width is shared. The
    // script takes its category labels from column 1 and the two series from columns 2 and 4.
    line.text("   [").integer(b).text(", ").fixed(b * width, 1).text(", ").fixed(100.0 * before[b] / total, 1);
    line.text(", ").fixed(b * width, 1).text(", ").fixed(100.0 * after[b] / total, 1).text("]");
    appendRowEnd(out, b + 1 == kHistogramBins);
  }
  line.text("  ];\n");
}

// Returns the square of the relative distance from the middle of the image: 0 in the middle, 1 in
// a corner. In a 400 x 200 image the point (400, 100) gives 200 * 200 / (200 * 200 + 100 * 100) =
// 0.8. The vignetting offset is not taken into account.
double relativeRadius(const Project& project, const PhotoPointSide& side) {
  // The image number comes from the point data and is checked before it is used as an index. An
  // unknown image gives 0, the same value as a point in the exact middle.
  if (side.image < 0 || side.image >= project.imageCount()) return 0.0;
  const ImageParams& image = project.images[static_cast<std::size_t>(side.image)];
  const double hw = image.width / 2.0, hh = image.height / 2.0;
  const double norm = hw * hw + hh * hh;
  // An image of zero size has no diagonal to divide by.
  if (!(norm > 0.0)) return 0.0;
  return ((side.x - hw) * (side.x - hw) + (side.y - hh) * (side.y - hh)) / norm;
}

// Writes an evenly spaced sample of the points, so the page stays small in large projects. The
// first column keeps the point's number in the project, not the number of the row.
void appendErrorTable(const Project& project, std::string& out) {
  Line line{out};
  const int count = project.photoPointCount();
  // Below 200 points the division gives 0, and a step of 0 would keep the loop on the first point
  // forever. 1000 points give step 5 and 200 rows.
  const int step = std::max(1, count / kErrorSampleRows);
  line.text("  var error_data = [\n");
  // The scatter chart takes column 4 for x and column 3 for y, both on logarithmic axes. A point
  // with either error written as 0.0 stays in the table but is skipped in the drawing.
  line.text("   [\"point\", \"Image1\", \"Image2\", \"error\", \"unadjusted error\", \"x1\", \"y1\", \"x2\", \"y2\", "
            "\"rdist1\", \"rdist2\"]");
  appendRowEnd(out, count == 0);
  for (int k = 0; k < count; k += step) {
    const PhotoPoint& point = project.photoPoints[static_cast<std::size_t>(k)];
    line.text("   [").integer(k).text(", ").integer(point.first.image).text(", ").integer(point.second.image);
    line.text(", ").fixed((point.first.error + point.second.error) / 2.0, 1);
    line.text(", ").fixed(unadjustedError(point), 1);
    line.text(", ").fixed(point.first.x, 0).text(", ").fixed(point.first.y, 0);
    line.text(", ").fixed(point.second.x, 0).text(", ").fixed(point.second.y, 0);
    line.text(", ").fixed(relativeRadius(project, point.first), 2);
    line.text(", ").fixed(relativeRadius(project, point.second), 2).text("]");
    // The last sampled row need not be the last point, so the test asks whether the next step
    // would leave the range. With 600 points and step 3 the last row is k = 597.
    appendRowEnd(out, k + step >= count);
  }
  line.text("  ];\n");
}

}  // namespace

// Returns a complete literal, quotes included, that can stand in a script element of an HTML page.
// ASCII is handled byte by byte and longer UTF-8 sequences as a whole. Bytes that are not valid
// UTF-8 are replaced, so the result fits the charset the page declares.
std::string javaScriptString(std::string_view text) {
  std::string out = "\"";
  for (std::size_t pos = 0; pos < text.size();) {
    const auto c = static_cast<unsigned char>(text[pos]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '<':
        case '>':
        case '&':
        case '\'': appendUnicodeEscape(out, c); break;
        default:
          // A raw line break would end the literal with a syntax error, and the whole script,
          // charts included, would fail with it.
          if (c < 0x20 || c == 0x7F) appendUnicodeEscape(out, c);
          else out += static_cast<char>(c);
      }
      ++pos;
      continue;
    }
    const std::size_t length = utf8Length(text, pos);
    // One bad byte becomes one U+FFFD and just that byte is skipped, so reading resumes at the
    // next one. The bytes E2 41 give U+FFFD followed by "A", and the letter is not lost.
    if (length == 0) {
      appendUnicodeEscape(out, 0xFFFD);
      ++pos;
      continue;
    }
    // U+2028 and U+2029 end lines in older JavaScript.
    if (length == 3 && c == 0xE2 && static_cast<unsigned char>(text[pos + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[pos + 2]) == 0xA8 || static_cast<unsigned char>(text[pos + 2]) == 0xA9)) {
      appendUnicodeEscape(out, static_cast<unsigned char>(text[pos + 2]) == 0xA8 ? 0x2028 : 0x2029);
    } else {
      out.append(text.substr(pos, length));
    }
    pos += length;
  }
  out += '"';
  return out;
}

// The four tables must stand between kPageHead, which leaves the script element open, and
// kPageScript, which closes it. The charts are drawn on the page's load event, by which time the
// tables and the div elements written further down exist.
std::string buildHtmlSummary(const Project& project) {
  const OptimizerOptions& options = project.options;
  std::string page;
  // An estimate that saves reallocations; the page may grow beyond it.
  page.reserve(64 * 1024 + static_cast<std::size_t>(project.photoPointCount()) * 8);
  page += kPageHead;
  appendErrorTable(project, page);
  appendHistogramTable(project, page);
  appendCurveTable(project, page);
  appendImageTable(project, page);
  page += kPageScript;

  Line line{page};
  // Negative when the error went down: from 8 to 6 is (6 / 8 - 1) * 100 = -25. An errorBefore of
  // zero is reported as no change, since there is nothing to divide by.
  const double change = options.errorBefore > 0.0 ? (options.errorAfter / options.errorBefore - 1.0) * 100.0 : 0.0;
  line.text("<li>Without exposure, whitebalance and/or vignetting adjustments, the average error in this project is ");
  line.fixed(options.errorUnadjusted, 1).text(" units.</li>\n");
  line.text("<li>With adjustments, the average error in this project is ").fixed(options.errorAfter, 1);
  line.text(" units.</li>\n");
  line.text("<li>Optimization changed the average error by ").fixed(change, 1).text(" percent.</li>\n");
  // Closes the list that the end of kPageScript opened.
  line.text("</ul>\n<hr>\n<h2>Details</h2>\n");

  line.text("<h3>1. Exposure and Whitebalance Adjustments</h3>\n");
  line.text("<p>The exposure and white balance changes of every image, in stops (EV).</p>\n");
  // The id must match the one in drawCharts. For an unknown id the script skips the chart without
  // a message and still counts it as drawn. This div has no chart class because its height depends
  // on the number of images and is set by the script.
  line.text("<div id=\"chart_adj_div\" style=\"width: 900px;\"></div>\n");

  line.text("<h3>2. Camera Response Curve</h3>\n");
  line.text("<p>How scene brightness becomes pixel values: the default curve and the curve found for the "
            "first image, against a linear response.</p>\n");
  // The chart class reserves 900 x 500 pixels, the size the script draws at, so the text below
  // does not move when the canvas is added.
  line.text("<div id=\"chart_rc_div\" class=\"chart\"></div>\n");

  // Stays at 0,0 for a project without images.
  int offsetX = 0, offsetY = 0;
  if (!project.images.empty()) {
    const ImageParams& image = project.images.front();
    // P and Q are scaled by half the image size: 0.25 with a half width of 1000 is reported as 250
    // pixels. Fractions of a pixel are dropped.
    offsetX = truncatedInt(image.P * image.halfWidth);
    offsetY = truncatedInt(image.Q * image.halfHeight);
  }
  line.text("<h3>3. Vignette Curve</h3>\n");
  line.text("<p>The share of light that reaches the sensor, from the centre of the image (0) to its corners (100). ");
  line.text("Vignetting center (x,y) is offset from center of image by ").integer(offsetX).text(",");
  line.integer(offsetY).text(" pixels.</p>\n");
  line.text("<div id=\"chart_vc_div\" class=\"chart\"></div>\n");

  line.text("<h3>4. Adjusted/Unadjusted Error Histogram</h3>\n");
  line.text("<p>The share of the sample points in each error range, before any adjustment and after the "
            "optimization.</p>\n");
  line.text("<div id=\"chart_errhist_div\" class=\"chart\"></div>\n");

  line.text("<h3>5. Adjusted/Unadjusted Errors (sample)</h3>\n");
  line.text("<p>Every sampled point's error after adjustment against its error without adjustment; points below "
            "the diagonal improved.</p>\n");
  line.text("<div id=\"chart_err_div\" class=\"chart\"></div>\n");
  // The body element was opened at the end of kPageScript.
  line.text("</body>\n</html>\n");
  return page;
}

// Adds the finished page after whatever block already holds; nothing in it is replaced.
void appendHtmlSummary(const Project& project, std::string& block) { block += buildHtmlSummary(project); }

}  // namespace corv::engine
