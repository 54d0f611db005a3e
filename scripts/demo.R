# The main job on simulated data: a chain of linked variables, fitted with the
# shooting estimator at one penalty value and along a path of penalty values.
library(Zelvora)
set.seed(2026)
n <- 300
q <- 8
x <- matrix(rnorm(n * q), n, q, dimnames = list(NULL, paste0("V", 1:q)))
for (j in 2:q) x[, j] <- x[, j] + 0.6 * x[, j - 1]  # chain V1 - V2 - ... - V8
x <- scale(x, scale = FALSE)

cat("Shooting estimator, lambda = 40:\n")
shot <- tarnix_shooting(t(x), scale = rep(1, q), n = n, p = 1, QQ = q,
                        lambda = 40, max_iter = 500)
beta <- matrix(shot$beta, q, q, dimnames = list(colnames(x), colnames(x)))
print(round(beta, 3))
cat("pair updates:", shot$iter_count, "\n\n")

lambdas <- c(200, 50, 10, 1)
path <- zelvora_path(crossprod(x), n = n, lambdas = lambdas, f_type = 2,
                     max_outer_iter = 100, max_cd_iter = 1000, tol = 1e-6)
cat("Path estimator, degree weights:\n")
print(data.frame(lambda = lambdas, edges = colSums(path$deg) / 2,
                 outer_iter = path$outer_iter, pair_updates = path$total_iter))
cat("\nPartial correlations at lambda =", lambdas[3], "\n")
print(round(matrix(path$ParCor[, , 3], q, q, dimnames = dimnames(beta)), 3))
