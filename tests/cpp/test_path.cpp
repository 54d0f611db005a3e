// Rules of the path routine about its inputs and its outputs: C0 is read in
// place when it is symmetric bit for bit and mirrored from its upper
// triangle otherwise, with the same bits either way; every penalty value's
// slab is formed in the output, whatever it held, as its own fit would form
// it; and the outer convergence test runs only where it can stop the loop.
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "check.h"
#include "path_fits.h"

using path_fits::cross_products;
using path_fits::fit;
using path_fits::PathResult;
using path_fits::penalty_grid;

TEST_CASE(symmetric_c0_is_read_in_place_and_any_other_mirrored_from_its_upper_triangle) {
  const int q = 40;
  std::mt19937_64 rng(3);
  const std::vector<double> c0 = cross_products(q, rng);
  const std::vector<double> lambdas = penalty_grid(c0, q);
  // The lower triangle replaced by other values, NaN among them, or one entry
  // off by a unit in the last place: only the upper triangle counts.
  std::vector<double> other_lower = c0, one_ulp = c0;
  std::normal_distribution<double> normal;
  for (int c = 0; c < q; ++c)
    for (int r = c + 1; r < q; ++r) other_lower[r + q * c] = (r + c) % 7 ? normal(rng) : NAN;
  one_ulp[7 + q * 3] = std::nextafter(one_ulp[7 + q * 3], HUGE_VAL);
  for (int f_type : {0, 2}) {
    const zelvora::PathSettings s = path_fits::settings(q, f_type);
    const PathResult in_place = fit(c0, q, lambdas, s);
    for (const std::vector<double>* asymmetric : {&other_lower, &one_ulp}) {
      const std::vector<double> before = *asymmetric;
      CHECK(fit(*asymmetric, q, lambdas, s) == in_place);
      CHECK(path_fits::same_bits(*asymmetric, before));  // read, never written
    }
  }
}

TEST_CASE(every_slab_is_its_own_fit_whatever_the_output_held) {
  // The fits of a grid from empty to dense in one call, each slab against a
  // call of its own: rho is formed in the slab, which starts as NaN.
  const int q = 70;  // two blocks of 64 columns
  std::mt19937_64 rng(8);
  const std::vector<double> c0 = cross_products(q, rng);
  const std::vector<double> lambdas = penalty_grid(c0, q);
  const std::size_t qq = static_cast<std::size_t>(q) * q;
  struct Case {
    int f_type, max_outer_iter;
  };
  for (const Case& c : {Case{2, 2}, Case{1, 10}, Case{0, 0}, Case{0, 1}}) {
    zelvora::PathSettings s = path_fits::settings(q, c.f_type);
    s.max_outer_iter = c.max_outer_iter;
    const PathResult all = fit(c0, q, lambdas, s);
    bool same = true;
    for (std::size_t l = 0; l < lambdas.size(); ++l) {
      const PathResult one = fit(c0, q, {lambdas[l]}, s);
      const std::vector<double> slab(all.parcor.begin() + l * qq,
                                     all.parcor.begin() + (l + 1) * qq);
      same = same && path_fits::same_bits(slab, one.parcor) && all.outer[l] == one.outer[0] &&
             testing::same_bits(all.total[l], one.total[0]);
    }
    CHECK(same);
  }
}

TEST_CASE(the_convergence_test_runs_only_where_it_can_stop_the_loop) {
  // A tolerance that every change meets stops the loop at the first test,
  // after two iterations, when the cap leaves a third; at a cap of two the
  // test cannot change the loop and the fit is that of no tolerance at all.
  const int q = 30;
  std::mt19937_64 rng(12);
  const std::vector<double> c0 = cross_products(q, rng);
  const std::vector<double> lambdas = {penalty_grid(c0, q)[2]};
  struct Case {
    int cap;
    double tol;
    int outer;
  };
  for (const Case& c : {Case{2, 1e300, 2}, Case{3, 1e300, 2}, Case{3, 0.0, 3}, Case{4, 1e300, 2}}) {
    zelvora::PathSettings s = path_fits::settings(q, 2);
    s.max_outer_iter = c.cap;
    s.tol = c.tol;
    const PathResult r = fit(c0, q, lambdas, s);
    CHECK(r.outer[0] == c.outer);
    s.tol = 0.0;
    if (c.cap == 2) CHECK(r == fit(c0, q, lambdas, s));
  }
}
