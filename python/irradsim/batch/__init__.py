"""From a case (site, surface, atmosphere, reflectance, spectral table,
times) to a dataset: the case file and the times (`case`, `times`), the
sun's positions (`sun`), the runs planned (`plan`), computed by the core on
threads (`engine`) or on Dask workers (`cluster`), and the dataset
(`dataset`); `compute` drives them."""

from irradsim.batch.compute import BatchError, BatchStats, prepare, run

__all__ = ["BatchError", "BatchStats", "prepare", "run"]
