#pragma once
// Interface marshalling: IMarshal and the CoMarshalInterface family, writing object
// references (OBJREF records, little-endian, starting with the bytes "MEOW"):
//
// - an object that answers IMarshal with an unmarshal class other than CLSID_StdMarshal
//   gets a custom record (flags 4): IID, the unmarshal class, cbExtension 0, the size of
//   the custom data, then the data its MarshalInterface wrote. Unmarshalling creates that
//   class in process (CLSCTX_INPROC_SERVER) and hands it the stream at the data;
// - any other object gets a standard record (flags 1): IID, STDOBJREF (flags, public
//   references, oxid, oid, ipid) and an address array of kStdObjRefMinEntries entries,
//   so a record is 68 + 2 x 126 = 320 bytes and a transport can rewrite it in place into
//   a custom record carrying up to 255 bytes of address. The record names an entry of
//   the process's export table: oxid identifies the table, oid and ipid the entry. All
//   three are random values, never addresses; a record of another table, an unknown or
//   consumed entry fails with CO_E_OBJNOTCONNECTED.
//
// Marshal flags: MSHLFLAGS_NORMAL entries serve one unmarshal (or one
// CoReleaseMarshalData); MSHLFLAGS_TABLESTRONG and MSHLFLAGS_TABLEWEAK entries serve any
// number of unmarshals until CoReleaseMarshalData. An entry holds one reference on the
// object while it exists (the table-weak form too: nothing else keeps the object).
//
// The export table is one per process (exporttable.h), shared by the program and every
// component module, so a standard record unmarshals in any module of the process that
// wrote it. Everything here is free-threaded.

#include "platform/com/objref.h"

// Writes an object reference for riid of punk at the stream's position. E_INVALIDARG for
// a null stream or object; E_NOINTERFACE when the object does not answer riid; errors of
// the object's IMarshal and of the stream as they come (a standard entry made for the
// record is withdrawn again then).
HRESULT CoMarshalInterface(IStream* pStm, REFIID riid, IUnknown* punk, DWORD dwDestContext, void* pvDestContext,
                           DWORD mshlflags);

// Reads one record at the stream's position and returns riid of the object it names,
// leaving the stream just past the record. E_INVALIDARG for null arguments;
// RPC_E_INVALID_OBJREF for bytes that are not a record or do not add up (flags other than
// 1 and 4, sizes beyond the limits); STG_E_READFAULT for a record cut short;
// CO_E_OBJNOTCONNECTED for a standard record without a live entry; errors of creating
// the unmarshal class and of its UnmarshalInterface as they come. *ppv is null on failure.
HRESULT CoUnmarshalInterface(IStream* pStm, REFIID riid, void** ppv);

// The most bytes CoMarshalInterface writes for these arguments.
HRESULT CoGetMarshalSizeMax(ULONG* pulSize, REFIID riid, IUnknown* punk, DWORD dwDestContext, void* pvDestContext,
                            DWORD mshlflags);

// Gives up the marshal data of one record without unmarshalling it: a standard entry is
// withdrawn and its reference released; a custom record goes to its class's
// ReleaseMarshalData. Same errors as CoUnmarshalInterface; the stream ends past the record.
HRESULT CoReleaseMarshalData(IStream* pStm);

// The standard marshaler for punk: its MarshalInterface writes a whole standard record
// (this is how a custom marshaller hands out a reference to itself), its
// UnmarshalInterface reads one, its ReleaseMarshalData gives one up.
HRESULT CoGetStandardMarshal(REFIID riid, IUnknown* punk, DWORD dwDestContext, void* pvDestContext, DWORD mshlflags,
                             IMarshal** ppMarshal);

// Live entries of the process's export table, for tests and diagnostics.
ULONG CoExportTableSize();
