// The triode stages of the tube rack: two common-cathode 12AX7-like stages simulated at four
// times the base rate (Koren's plate current, solved by Newton iteration every step).
//
// Internal to the rack (and its tests). Volts, amperes, ohms, farads and seconds throughout.
// Every loop is bounded; nothing allocates.
#pragma once

#include "core/simd2.h"

namespace tube {

// One stage: circuit values, operating point and the state of the per-channel path.
struct Stage {
  double dt = 1.0 / 192000.0;  // time step, 1 / (4 rate)
  double rk = 1500.0;          // cathode resistor
  double ck = 22e-6;           // cathode bypass capacitor
  double vk = 0;               // cathode voltage after the last step
  double ic = 0;               // cathode capacitor current (trapezoidal history)
  double ip = 0;               // plate current of the last step
  double ip_prev = 0;          // plate current of the step before
  double vc = 0;               // voltage across the grid coupling capacitor
  double vp_op = 0;            // operating point: plate voltage
  double vk_op = 0;            // operating point: cathode voltage
  double ip_op = 0;            // operating point: plate current
  double gain_op = -1;         // small-signal gain with the cathode bypassed (negative)
};

// The two-lane state of one stage for both channels; the circuit comes from a Stage record.
struct StageV {
  simd2::V2 vk, ic, ip, ip_prev, vc;

  // One 4x step of both lanes with grid input x (V); stores each lane's grid-to-cathode voltage
  // through vgk and returns the plate voltages.
  simd2::V2 run(const Stage& circuit, simd2::V2 x, simd2::V2* vgk);
};

// What one step needs of a circuit that stays fixed over many steps.
struct StepConst {
  double dt_cc;  // time step over the grid coupling capacitor
  double gc;     // cathode capacitor conductance of the trapezoidal step
  double w;      // cathode node resistance, 1 / (1 / rk + gc)
};
StepConst step_const(const Stage& circuit);

// n 4x steps of both stages in series on both lanes: stage 1 takes grid inputs x, stage 2 takes
// kInterStage times stage 1's plate voltage. Stores stage 2's plate voltages and each stage's
// grid-to-cathode voltages (n each); the same results as StageV::run step after step.
void run_stages(StageV& s1, const Stage& c1, StageV& s2, const Stage& c2, const simd2::V2* x, int n,
                simd2::V2* plate, simd2::V2* vgk1, simd2::V2* vgk2);

// Plate voltage that stage 2 receives: this fraction of stage 1's plate voltage.
inline constexpr double kInterStage = 0.05;
inline constexpr double kStage2Ck = 2.2e-5;

// Knob position clamped to 0..1, NaN (and infinities below 0) as 0.
float knob_position(float p);
// Cathode resistor for a bias position: 3300 ohms at 0 down to 680 at 1.
double cathode_resistor(float bias);
// Stage 1's cathode bypass capacitor for a fat position: 0.22 uF to 47 uF.
double bypass_capacitor(float fat);

// Solves the stage's operating point from its cathode resistor, starting at its previous ip_op.
void solve_point(Stage& s);
// Puts the stage at rest on its operating point, with the coupling capacitor charged to vc.
void rest(Stage& s, double vc);
// One 4x step of the per-channel path; stores the meter's grid-to-cathode voltage, returns the
// plate voltage.
double step(Stage& s, double x, double* vgk);
// Two independent steps, a with grid input xa and b with xb, solved side by side: the results of
// step(a, ...) and step(b, ...), plate voltages through pa and pb.
void step_pair(Stage& a, double xa, double* vgka, double* pa, Stage& b, double xb, double* vgkb, double* pb);

}  // namespace tube
