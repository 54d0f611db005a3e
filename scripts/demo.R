# The main job on simulated data: a hub network, fitted along a penalty path
# with degree weights, a penalty chosen by the default criterion (the extended
# BIC of refitted regressions) and by StARS (subsamples run on 4 local workers), scores against the truth, and pictures of the path and of
# the selected network in demo-output/.
library(Zelvora)
sim <- zelvora_simulate(n = 200, q = 100, graph = "hub", hubs = 5, seed = 2026)
print(sim)

fit <- zelvora(sim$x, weight = "degree")
print(fit)

future::plan(future::multisession, workers = 4)
ebic <- zelvora_select(fit)
stars <- zelvora_select(fit, "stars", seed = 1)
future::plan(future::sequential)

cat("\nSelected networks against the truth:\n")
scores <- rbind(`extended BIC` = zelvora_score(ebic, sim), StARS = zelvora_score(stars, sim))
print(scores, digits = 3)
best <- zelvora_score(fit, sim)
cat("Best F1 anywhere on the path:", format(max(best$f1, na.rm = TRUE), digits = 3),
    "at lambda =", format(best$lambda[which.max(best$f1)], digits = 4), "\n")

dir.create("demo-output", showWarnings = FALSE)
png("demo-output/path.png", width = 800, height = 560, res = 110)
plot(ebic, type = "path")
invisible(dev.off())
png("demo-output/network.png", width = 800, height = 800, res = 110)
set.seed(1)  # the igraph layout is random
plot(ebic, type = "network")
invisible(dev.off())
cat("Pictures written to demo-output/path.png and demo-output/network.png\n")
