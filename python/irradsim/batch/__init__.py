"""From a case (site, surface, atmosphere, reflectance, spectral table,
times) to a dataset: the case file and the times (`case`, `times`), the
sun's positions (`sun`), the runs planned (`plan`, a fleet's sites on
forked processes: `forked`), cut into the dataset's chunks (`chunks`),
computed by the core on threads (`engine`) or on Dask workers
(`cluster`), and the dataset (`dataset`), written chunk by chunk
(`output`); `compute` prepares a batch and `chunked` drives it."""

from irradsim.batch.chunked import run
from irradsim.batch.compute import BatchError, BatchStats, prepare

__all__ = ["BatchError", "BatchStats", "prepare", "run"]
