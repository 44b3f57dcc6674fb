-- The suite's tables as this program reads and writes them: the columns it touches, with the types and
-- widths it binds. Fixed texts are char(n) (blank-filled, trailing blanks never count). Every column is
-- NOT NULL with the suite's empty value as default (blanks, 0, 0001-01-01), so test data names only the
-- columns it cares about. Collations stay the database default: statements that rely on code order say
-- COLLATE "C" themselves.
--
-- Tables that the program only reaches through outer joins (T0049, ABT021) or walks in an order that is
-- not unique (ABT019, T0039, MAT001, MAT012) get indexes, not primary keys: the suite's data may repeat
-- rows there (two location rows for one copy, several subfields of one tag) and the program copes.

-- Run log: key/value entries grouped by table code.
CREATE TABLE GRT003 (
  TgeCodTabe char(10)  NOT NULL DEFAULT ' ',
  TgeCodChav char(30)  NOT NULL DEFAULT ' ',
  TgeValCont char(200) NOT NULL DEFAULT ' ',
  PRIMARY KEY (TgeCodTabe, TgeCodChav)
);

-- Work table: the loans selected for a notice run, per workstation.
CREATE TABLE GST018 (
  G01TrnCod  char(16)  NOT NULL DEFAULT ' ',
  G01CodChav char(35)  NOT NULL DEFAULT ' ',
  G01DesCont char(250) NOT NULL DEFAULT ' ',
  PRIMARY KEY (G01TrnCod, G01CodChav)
);

-- Settings of the suite.
CREATE TABLE GST017 (
  CfgCod     char(10) NOT NULL DEFAULT ' ',
  CfgValCont char(90) NOT NULL DEFAULT ' ',
  PRIMARY KEY (CfgCod)
);

-- Parameters of the institution; the program reads the row ParCod = 1.
CREATE TABLE CPT005 (
  ParCod     smallint NOT NULL DEFAULT 0,
  ParIndSaba char(1)  NOT NULL DEFAULT ' ',
  ParIndFeri char(1)  NOT NULL DEFAULT ' ',
  ParIndDomi char(1)  NOT NULL DEFAULT ' ',
  ParCodUsua char(60) NOT NULL DEFAULT ' ',
  ParValSenh char(20) NOT NULL DEFAULT ' ',
  ParIndAute char(1)  NOT NULL DEFAULT ' ',
  ParTipForm char(1)  NOT NULL DEFAULT ' ',
  ParNomCida char(35) NOT NULL DEFAULT ' ',
  ParNomRepo char(35) NOT NULL DEFAULT ' ',
  ParNroCRB  char(20) NOT NULL DEFAULT ' ',
  ParDesEndE char(70) NOT NULL DEFAULT ' ',
  PRIMARY KEY (ParCod)
);

-- Holidays.
CREATE TABLE CPT004 (
  FerDat date NOT NULL DEFAULT '0001-01-01',
  PRIMARY KEY (FerDat)
);

-- Lent items, one row per copy of a loan.
CREATE TABLE ABT019 (
  EptNroSequ numeric(10)  NOT NULL DEFAULT 0,
  EpiNroTomb integer      NOT NULL DEFAULT 0,
  DocNro     integer      NOT NULL DEFAULT 0,
  UndCod     smallint     NOT NULL DEFAULT 0,
  DoeNroSequ smallint     NOT NULL DEFAULT 0,
  DvoNroVolu integer      NOT NULL DEFAULT 0,
  DvoNroTomo smallint     NOT NULL DEFAULT 0,
  EpiIndDevo char(1)      NOT NULL DEFAULT ' ',
  EpiDatDevP timestamp(0) NOT NULL DEFAULT '0001-01-01 00:00:00',
  EpiTipPraz char(1)      NOT NULL DEFAULT ' '
);
CREATE INDEX ABT019_OPEN ON ABT019 (EpiIndDevo, UndCod, EpiNroTomb);

-- Loans.
CREATE TABLE EMT012 (
  EptNroSequ numeric(10) NOT NULL DEFAULT 0,
  UsbCod     char(14)    NOT NULL DEFAULT ' ',
  PRIMARY KEY (EptNroSequ)
);

-- Copies of documents in units, with their location.
CREATE TABLE T0049 (
  DocNro     integer  NOT NULL DEFAULT 0,
  UndCod     smallint NOT NULL DEFAULT 0,
  DoeNroSequ smallint NOT NULL DEFAULT 0,
  LocCod     smallint NOT NULL DEFAULT 0
);
CREATE INDEX T0049_COPY ON T0049 (DocNro, UndCod, DoeNroSequ);

-- Volumes of copies, with their category.
CREATE TABLE T0050 (
  DocNro     integer  NOT NULL DEFAULT 0,
  UndCod     smallint NOT NULL DEFAULT 0,
  DoeNroSequ smallint NOT NULL DEFAULT 0,
  DvoNroVolu integer  NOT NULL DEFAULT 0,
  DvoNroTomo smallint NOT NULL DEFAULT 0,
  CaeCod     smallint NOT NULL DEFAULT 0,
  PRIMARY KEY (DocNro, UndCod, DoeNroSequ, DvoNroVolu, DvoNroTomo)
);

-- Categories; the first three characters of CaeCampo1L are the fine factor.
CREATE TABLE ABT021 (
  CaeCod     smallint NOT NULL DEFAULT 0,
  CaeCampo1L char(20) NOT NULL DEFAULT ' '
);
CREATE INDEX ABT021_CODE ON ABT021 (CaeCod);

-- Units.
CREATE TABLE T0048 (
  UndCod     smallint NOT NULL DEFAULT 0,
  UndNomComp char(40) NOT NULL DEFAULT ' ',
  PRIMARY KEY (UndCod)
);

-- Letter lines.
CREATE TABLE ABT0311 (
  CarNro     smallint NOT NULL DEFAULT 0,
  CadNroSeq  smallint NOT NULL DEFAULT 0,
  CadDescric char(80) NOT NULL DEFAULT ' ',
  PRIMARY KEY (CarNro, CadNroSeq)
);

-- Borrowers.
CREATE TABLE EMT011 (
  UsbCod     char(14) NOT NULL DEFAULT ' ',
  UsbNom     char(35) NOT NULL DEFAULT ' ',
  UsbEndElet char(50) NOT NULL DEFAULT ' ',
  UsbTurma   char(20) NOT NULL DEFAULT ' ',
  TiuCod     char(3)  NOT NULL DEFAULT ' ',
  UsbIndAtiv char(1)  NOT NULL DEFAULT ' ',
  UsbDatNasc date     NOT NULL DEFAULT '0001-01-01',
  PRIMARY KEY (UsbCod)
);

-- Documents.
CREATE TABLE T0008 (
  DocNro     integer   NOT NULL DEFAULT 0,
  DocDesL1Ti char(250) NOT NULL DEFAULT ' ',
  TidCod     char(3)   NOT NULL DEFAULT ' ',
  DocCodAssu char(25)  NOT NULL DEFAULT ' ',
  DocTipRegi char(1)   NOT NULL DEFAULT ' ',
  PRIMARY KEY (DocNro)
);

-- Document types, with their fines and catalogue dictionary.
CREATE TABLE T0001 (
  TidCod     char(3)       NOT NULL DEFAULT ' ',
  TidValDiaA numeric(15,2) NOT NULL DEFAULT 0,
  TidValHora numeric(15,2) NOT NULL DEFAULT 0,
  TidCodDici char(3)       NOT NULL DEFAULT ' ',
  PRIMARY KEY (TidCod)
);

-- Authors linked to documents.
CREATE TABLE T0039 (
  DocNro     integer  NOT NULL DEFAULT 0,
  AutNro     integer  NOT NULL DEFAULT 0,
  DauTipResp char(1)  NOT NULL DEFAULT ' ',
  DauNroSequ smallint NOT NULL DEFAULT 0
);
CREATE INDEX T0039_DOC ON T0039 (DocNro);

-- Authors.
CREATE TABLE T0038 (
  AutNro integer   NOT NULL DEFAULT 0,
  AutNom char(250) NOT NULL DEFAULT ' ',
  PRIMARY KEY (AutNro)
);

-- Catalogue dictionary: the tags of each dictionary code.
CREATE TABLE MAT001 (
  DicTipMate char(3)  NOT NULL DEFAULT ' ',
  DicNroEtiq char(3)  NOT NULL DEFAULT ' ',
  DicNroSequ smallint NOT NULL DEFAULT 0
);
CREATE INDEX MAT001_TAG ON MAT001 (DicTipMate, DicNroEtiq);

-- Catalogue subfields of documents.
CREATE TABLE MAT012 (
  DocNro     integer  NOT NULL DEFAULT 0,
  CedNroItem integer  NOT NULL DEFAULT 0,
  CedNroArti smallint NOT NULL DEFAULT 0,
  CedNroSeqC smallint NOT NULL DEFAULT 0,
  CedNroRepC smallint NOT NULL DEFAULT 0,
  ScdNroSeqS smallint NOT NULL DEFAULT 0,
  ScdNroRepS smallint NOT NULL DEFAULT 0,
  ScdCodEnti char(8)  NOT NULL DEFAULT ' ',
  ScdTipEnti char(2)  NOT NULL DEFAULT ' ',
  ScdNroAgru smallint NOT NULL DEFAULT 0
);
CREATE INDEX MAT012_FIELD ON MAT012 (DocNro, CedNroItem, CedNroArti, CedNroSeqC, CedNroRepC);

-- Authority entries.
CREATE TABLE MAT013 (
  AtdNro     integer   NOT NULL DEFAULT 0,
  AtdDesIden char(200) NOT NULL DEFAULT ' ',
  PRIMARY KEY (AtdNro)
);
