// The suite's tables as this program reads and writes them: names and the widths of the fixed texts.
// Statements spell table and column names in their SQL; the widths here bind their texts.
#pragma once

namespace tenvo::schema {

// GRT003, run log (written): TgeCodTabe, TgeCodChav, TgeValCont.
inline constexpr int kTgeCodTabe = 10;
inline constexpr int kTgeCodChav = 30;
inline constexpr int kTgeValCont = 200;

// GST018, work table (written): G01TrnCod, G01CodChav, G01DesCont.
inline constexpr int kG01TrnCod = 16;
inline constexpr int kG01CodChav = 35;
inline constexpr int kG01DesCont = 250;

// GST017, settings: CfgCod, CfgValCont.
inline constexpr int kCfgCod = 10;
inline constexpr int kCfgValCont = 90;

// CPT005, parameters of the institution (the row with ParCod 1).
inline constexpr int kParIndSaba = 1;
inline constexpr int kParIndFeri = 1;
inline constexpr int kParIndDomi = 1;
inline constexpr int kParCodUsua = 60;
inline constexpr int kParValSenh = 20;
inline constexpr int kParIndAute = 1;
inline constexpr int kParTipForm = 1;
inline constexpr int kParNomCida = 35;
inline constexpr int kParNomRepo = 35;
inline constexpr int kParNroCRB = 20;
inline constexpr int kParDesEndE = 70;

// ABT019, lent items.
inline constexpr int kEpiIndDevo = 1;
inline constexpr int kEpiTipPraz = 1;

// EMT012, loans; EMT011, borrowers.
inline constexpr int kUsbCod = 14;
inline constexpr int kUsbNom = 35;
// UsbEndElet (the address list) is read whole (whole_text_binding), whatever the column's width: an
// address cut at any width may name another mailbox.
inline constexpr int kUsbTurma = 20;
inline constexpr int kTiuCod = 3;
inline constexpr int kUsbIndAtiv = 1;

// T0048 units; ABT021 categories; ABT0311 letter lines.
inline constexpr int kUndNomComp = 40;
inline constexpr int kCaeCampo1L = 20;
inline constexpr int kCadDescric = 80;

// T0008 documents; T0001 document types.
inline constexpr int kDocDesL1Ti = 250;
inline constexpr int kTidCod = 3;
inline constexpr int kDocCodAssu = 25;
inline constexpr int kDocTipRegi = 1;
inline constexpr int kTidCodDici = 3;

// Authors: T0039, T0038, MAT001, MAT012, MAT013.
inline constexpr int kDauTipResp = 1;
inline constexpr int kAutNom = 250;
inline constexpr int kDicTipMate = 3;
inline constexpr int kDicNroEtiq = 3;
inline constexpr int kScdCodEnti = 8;
inline constexpr int kScdTipEnti = 2;
inline constexpr int kAtdDesIden = 200;

// The table code of every run-log entry of this program.
inline constexpr char kRunLogTable[] = "AVISOS-AUT";

}  // namespace tenvo::schema
