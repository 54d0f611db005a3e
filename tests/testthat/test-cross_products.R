# From the user's input to the cross-product matrix that the path routine
# takes: validation, rank transformations, centring and scaling.

test_that("a covariance or correlation matrix without `nobs` is fitted with a warning", {
  expect_snapshot(invisible(zelvora(cov(swiss), nlambda = 3)))
  expect_match(warnings_of(zelvora(cor(swiss), nlambda = 3)), "`nobs`", all = FALSE)
  expect_false(any(grepl("nobs", warnings_of(zelvora(cor(swiss), nobs = 47, nlambda = 3)))))
  square_data <- as.matrix(USJudgeRatings[1:12, ])
  expect_false(any(grepl("nobs", warnings_of(zelvora(square_data, nlambda = 3)))))
})
