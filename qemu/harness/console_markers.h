// The lines that frame the harness's report on the serial console. The runner
// (qemu/runner/framing.py) reads its markers from the constexpr lines of this
// file, so each stays one plain "name[] = "text";" line without escapes.
#pragma once

namespace harness {

constexpr char ReportBeginMarker[] = "@@BPH-BEGIN";
constexpr char ReportEndMarker[] = "@@BPH-END";
constexpr char ReportDoneMarker[] = "@@BPH-DONE";
constexpr char HarnessFailMarker[] = "@@HARNESS-FAIL";

} // namespace harness
