library(testthat)
library(Zelvora)

test_check("Zelvora")
