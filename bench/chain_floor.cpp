// The floor for a score of one long note: the program's start-up and one
// chain of STEPS dependent steps, the note's samples kept nowhere. A tone's
// steps cannot overlap, since each needs the x and y of the step before; only
// the envelope factors could be worked out elsewhere beforehand. Each step
// here is shorter than any that gives the right samples (tone.h has the exact
// step): the factor is one number loaded once (no exponential), and each half
// of the step is one multiplication by w times the factor or by w over it,
// worked out once, in place of a multiplication and a multiplication or a
// division; the roundings to single are the processor's conversions. The
// results are thrown away. Linked as tonerender is, so that start-up costs the two the same: the
// benchmark holds the reference's wall to this one's for the most that
// reference over fast can reach for such a score.
//
//   tonerender-chain-floor STEPS
//
// Exit status 0, 2 for a wrong command line.

#include <cstdio>
#include <cstdlib>

namespace {

// Read once, so that the compiler can neither fold them nor drop the steps.
volatile double factor_source = 0.97;
volatile float frequency_source = 440.0f;
volatile float result_sink;

}  // namespace

int main(int argc, char** argv) {
  char* end = nullptr;
  const long long steps = argc == 2 ? std::strtoll(argv[1], &end, 10) : -1;
  if (argc != 2 || end == argv[1] || *end != '\0' || steps < 0) {
    std::fprintf(stderr, "usage: tonerender-chain-floor STEPS\n");
    return 2;
  }
  const double e = factor_source;
  const double w = static_cast<float>(2.0 * 3.1416 * frequency_source / 44100.0);
  const double w_times_e = w * e;
  const double w_over_e = w / e;
  double x = 32000.0;
  double y = 0.0;
  for (long long k = 0; k < steps; ++k) {
    y = static_cast<float>(y + x * w_times_e);
    x = static_cast<float>(x - y * w_over_e);
  }
  result_sink = static_cast<float>(x + y);
  return 0;
}
