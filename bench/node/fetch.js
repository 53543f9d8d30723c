#!/usr/bin/env node
// Benchmark anchor: fetch every row of one SELECT through node-firebird (a
// pure-JavaScript Firebird wire client) and print the best of N runs as
//   node-firebird MS ROWS
// Each run is timed connect to disconnect: attach, start a transaction, run
// the statement, fetch all rows, read every blob column into a Buffer,
// commit, detach.
//
// Connection: CARVINA_BENCH_DB (host/port:/path/db.fdb, host:/path or a bare
// path on 127.0.0.1), CARVINA_FB_USER, CARVINA_FB_PASSWORD. Srp login; wire
// encryption is asked for (the server's WireCrypt = Enabled then turns it on)
// unless --no-wire-crypt.
//
// Blobs are read with up to --blobs-in-flight requests (default 8) in flight
// on the one connection, which the driver pipelines.
//
// usage: fetch.js [--runs N] [--no-blobs] [--blobs-in-flight N] [--no-wire-crypt] [--auth Srp|Srp256|Legacy_Auth|auto] [--encoding CS] [--verbose] [SELECT ...]
'use strict';

const Firebird = require('node-firebird');

function usage(msg) {
  if (msg) process.stderr.write(`fetch.js: ${msg}\n`);
  process.stderr.write('usage: fetch.js [--runs N] [--no-blobs] [--blobs-in-flight N] [--no-wire-crypt] [--auth Srp|Srp256|Legacy_Auth|auto] [--encoding CS] [--verbose] [SELECT ...]\n');
  process.exit(2);
}

function parseArgs(argv) {
  const opt = { runs: 3, blobs: true, inFlight: 8, wireCrypt: true, auth: 'Srp', encoding: 'WIN1252', verbose: false, sql: [] };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === '--runs') {
      opt.runs = Number.parseInt(argv[++i], 10);
      if (!(opt.runs > 0)) usage('--runs needs a positive number');
    } else if (a === '--blobs-in-flight') {
      opt.inFlight = Number.parseInt(argv[++i], 10);
      if (!(opt.inFlight > 0)) usage('--blobs-in-flight needs a positive number');
    } else if (a === '--no-blobs') {
      opt.blobs = false;
    } else if (a === '--no-wire-crypt') {
      opt.wireCrypt = false;
    } else if (a === '--auth') {
      opt.auth = argv[++i];
      if (!opt.auth) usage('--auth needs a plugin name or auto');
    } else if (a === '--encoding') {
      opt.encoding = argv[++i];
      if (!opt.encoding) usage('--encoding needs a character set');
    } else if (a === '--verbose' || a === '-v') {
      opt.verbose = true;
    } else if (a === '--help' || a === '-h') {
      usage();
    } else if (a === '--') {
      opt.sql.push(...argv.slice(i + 1));
      break;
    } else {
      opt.sql.push(a);
    }
  }
  opt.sql = opt.sql.join(' ').trim() || 'SELECT * FROM CLIENTES';
  return opt;
}

// host/port:path, host:path, or path (a Windows drive letter "C:\..." is a path).
function parseDsn(dsn) {
  const m = /^([^/:\\]+)(?:\/(\d+))?:(.+)$/.exec(dsn);
  if (m && !/^[A-Za-z]$/.test(m[1])) {
    return { host: m[1], port: m[2] ? Number(m[2]) : 3050, database: m[3] };
  }
  return { host: '127.0.0.1', port: 3050, database: dsn };
}

const cb = (fn) => new Promise((resolve, reject) =>
  fn((err, value) => (err ? reject(err) : resolve(value))));

// A blob column value is a function (the id is fetched with the row, the
// contents only on request): open, read its segments, close.
function readBlob(fn, tr) {
  return new Promise((resolve, reject) => {
    fn(tr, (err, _name, e) => {
      if (err) return reject(err);
      const chunks = [];
      e.on('data', (c) => chunks.push(c));
      e.on('end', () => resolve(Buffer.concat(chunks)));
      e.on('error', reject);
    });
  });
}

async function runOnce(options, opt) {
  const t0 = process.hrtime.bigint();
  const db = await cb((done) => Firebird.attach(options, done));
  let rows, blobCount = 0, blobBytes = 0, tQuery;
  try {
    const tr = await cb((done) => db.transaction(Firebird.ISOLATION_READ_COMMITTED_READ_ONLY, done));
    try {
      rows = await cb((done) => tr.query(opt.sql, [], done));
      tQuery = process.hrtime.bigint();
      if (opt.blobs) {
        // In the same transaction, opt.inFlight blobs at a time.
        const pending = [];
        for (const row of rows) {
          for (const key in row) {
            if (typeof row[key] === 'function') pending.push([row, key]);
          }
        }
        let next = 0;
        const worker = async () => {
          while (next < pending.length) {
            const [row, key] = pending[next++];
            const buf = await readBlob(row[key], tr);
            row[key] = buf;
            blobCount++;
            blobBytes += buf.length;
          }
        };
        await Promise.all(Array.from({ length: Math.min(opt.inFlight, pending.length) }, worker));
      }
      await cb((done) => tr.commit(done));
    } catch (err) {
      await cb((done) => tr.rollback(done)).catch(() => {});
      throw err;
    }
  } finally {
    await cb((done) => db.detach(done)).catch(() => {});
  }
  const t1 = process.hrtime.bigint();
  return {
    ms: Number(t1 - t0) / 1e6,
    queryMs: Number(tQuery - t0) / 1e6,
    rows: rows.length,
    blobCount,
    blobBytes,
  };
}

// Untimed, --verbose only: what the server says about this attachment.
async function probe(options) {
  const db = await cb((done) => Firebird.attach(options, done));
  try {
    const rows = await cb((done) => db.query(
      'SELECT MON$REMOTE_PROTOCOL, MON$REMOTE_VERSION, MON$AUTH_METHOD, ' +
      "RDB$GET_CONTEXT('SYSTEM', 'WIRE_ENCRYPTED') AS WIRE_ENCRYPTED, " +
      "RDB$GET_CONTEXT('SYSTEM', 'WIRE_COMPRESSED') AS WIRE_COMPRESSED " +
      'FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION', [], done));
    const r = rows[0] || {};
    const acc = (db.connection && db.connection.accept) || {};
    process.stderr.write(`attachment: ${String(r['MON$REMOTE_PROTOCOL'] || '').trim()} protocol ${acc.protocolVersion & 0x7fff}, ` +
      `client "${String(r['MON$REMOTE_VERSION'] || '').trim()}", auth ${String(r['MON$AUTH_METHOD'] || '').trim()}, ` +
      `wire encrypted ${String(r.WIRE_ENCRYPTED)}, compressed ${String(r.WIRE_COMPRESSED)}\n`);
  } finally {
    await cb((done) => db.detach(done)).catch(() => {});
  }
}

async function main() {
  const opt = parseArgs(process.argv.slice(2));
  const dsn = process.env.CARVINA_BENCH_DB;
  if (!dsn) usage('CARVINA_BENCH_DB is not set');
  if (!process.env.CARVINA_FB_USER || process.env.CARVINA_FB_PASSWORD === undefined) {
    usage('CARVINA_FB_USER / CARVINA_FB_PASSWORD are not set');
  }
  const options = {
    ...parseDsn(dsn),
    user: process.env.CARVINA_FB_USER,
    password: process.env.CARVINA_FB_PASSWORD,
    lowercase_keys: false,
    encoding: opt.encoding,
    blobAsText: false,
    retryConnectionInterval: 0,
    wireCrypt: opt.wireCrypt ? Firebird.WIRE_CRYPT_ENABLE : Firebird.WIRE_CRYPT_DISABLE,
  };
  // Named rather than negotiated: the server's AuthServer = Srp takes it on
  // the first packet, while the driver's own choice starts at Srp512 and
  // its fallback to Srp fails ("Unavailable database") without wire crypt.
  if (opt.auth !== 'auto') options.pluginName = opt.auth;
  if (opt.verbose) await probe(options);
  let best = null;
  for (let i = 0; i < opt.runs; i++) {
    const r = await runOnce(options, opt);
    if (opt.verbose) {
      process.stderr.write(`run ${i + 1}: ${r.ms.toFixed(1)} ms (rows fetched at ${r.queryMs.toFixed(1)} ms), ` +
        `${r.rows} rows, ${r.blobCount} blobs, ${r.blobBytes} blob bytes\n`);
    }
    if (!best || r.ms < best.ms) best = r;
  }
  process.stdout.write(`node-firebird ${best.ms.toFixed(3)} ${best.rows}\n`);
}

main().catch((err) => {
  // The message only: option objects (and so the password) never reach it.
  process.stderr.write(`fetch.js: ${err && err.message ? err.message : err}\n`);
  process.exit(1);
});
