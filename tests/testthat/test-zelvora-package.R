# The package loads its library with registration (`useDynLib(.registration =
# TRUE)`): R reaches the compiled code only through the registered table.
# Each routine's own entry is tested with its wrapper.

test_that("the library registers its two routines for .Call only", {
  routines <- getDLLRegisteredRoutines("Zelvora")
  expect_identical(names(routines$.Call), c("_Zelvora_tarnix_shooting", "_Zelvora_zelvora_path"))
  for (table in c(".C", ".Fortran", ".External")) expect_length(routines[[table]], 0)
})

test_that("dynamic lookup is off", {
  expect_false(getLoadedDLLs()[["Zelvora"]][["dynamicLookup"]])
  # exported from the library, but not in the table, so never found
  expect_false(is.loaded("R_init_Zelvora", PACKAGE = "Zelvora"))
})
