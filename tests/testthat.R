library(testthat)
library(Corvelle)

test_check("Corvelle")
