-- The offline store shipped beside the executable as "WorkOffline.db": one row per
-- movie or episode added to the downloads. The build turns this file into the template
-- database; the client copies that template into the data folder on first start (or,
-- without a usable template, makes the store from this file, which it carries). It
-- changes the table only to add a column of this file that a store of an older build
-- lacks, declared as here.
--
-- Texts are UTF-8. Booleans are the integers 0 and 1. Date-times are texts of the form
-- "yyyy-mm-dd hh:mm:ss.zzz" (local wall-clock time, no zone). An SQL NULL reads as the
-- empty text, 0 or false. Every column has a default, so a new row reads DownloadedFlag 0
-- and empty download facts without the insert naming them.
--
-- The template keeps SQLite's plain rollback journal: it lies in the program's folder,
-- which may be read-only, and reading a database in write-ahead-log mode makes SQLite
-- write files beside it. The client switches its own copy to the write-ahead log when it opens
-- it. The client also compiles this file in and checks a store's tables and columns
-- against it.

CREATE TABLE Movies (
  PID                TEXT     NOT NULL,
  AID                TEXT     DEFAULT '',
  VideoFormat        TEXT     DEFAULT '',
  AudioFormat        TEXT     DEFAULT '',
  title              TEXT     DEFAULT '',
  original_title     TEXT     DEFAULT '',
  genres             TEXT     DEFAULT '',
  directors          TEXT     DEFAULT '',
  casts              TEXT     DEFAULT '',
  countries          TEXT     DEFAULT '',
  year               TEXT     DEFAULT '',
  rating_douban      TEXT     DEFAULT '',
  summary            TEXT     DEFAULT '',
  FileName           TEXT     DEFAULT '',
  Size               INTEGER  DEFAULT 0,
  Duration           INTEGER  DEFAULT 0,
  StoreSite          TEXT     DEFAULT '',
  AddTime            DATETIME DEFAULT NULL,
  FileModifyTime     DATETIME DEFAULT NULL,
  PosterKind         INTEGER  DEFAULT 0,
  PosterURL          TEXT     DEFAULT '',
  Quality            INTEGER  DEFAULT 0,
  SHA1               TEXT     DEFAULT '',
  Clicked            BOOLEAN  DEFAULT 0,
  FileExists         BOOLEAN  DEFAULT 0,
  Love               BOOLEAN  DEFAULT 0,
  Skip               BOOLEAN  DEFAULT 0,
  MemoText           TEXT     DEFAULT '',
  GroupCaption       TEXT     DEFAULT '',
  Labels             TEXT     DEFAULT '',
  PrivatePwd         TEXT     DEFAULT '',
  GroupID            TEXT     DEFAULT '',
  GroupKind          INTEGER  DEFAULT 0,
  OrderIndexByGroup  INTEGER  DEFAULT 0,
  SubCaptionByGroup  TEXT     DEFAULT '',
  ext                TEXT     DEFAULT '',
  FileData_AID       TEXT     DEFAULT '',
  DownloadedFileSize INTEGER  DEFAULT 0,
  DownloadedFileName TEXT     DEFAULT '',
  DownloadedDone     BOOLEAN  DEFAULT 0,
  DownloadedSub      TEXT     DEFAULT '',
  DownloadedFlag     INTEGER  NOT NULL DEFAULT 0
);

-- One row per movie: every operation addresses a row by its PID.
CREATE UNIQUE INDEX idxMoviesPID ON Movies (PID);
