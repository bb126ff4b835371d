// The second peer of bench_datamgr: hourly statistics of the same values
// with DuckDB in memory (the npm package @duckdb/node-api).
//
// usage: node duckdb_stats.cjs VALUES.csv SENSORS
// VALUES.csv holds the minute index and one column per sensor, a missing
// value empty. The table is loaded first; the seconds of the grouping query
// alone (best of three) are printed, then the number of values it counted.
const { DuckDBInstance } = require("@duckdb/node-api");

async function main() {
  const [path, sensorsText] = process.argv.slice(2);
  const sensors = Number(sensorsText);
  const instance = await DuckDBInstance.create(":memory:");
  const db = await instance.connect();
  const columns = ["m BIGINT"];
  for (let s = 0; s < sensors; ++s) columns.push(`s${s} FLOAT`);
  await db.run(`CREATE TABLE v (${columns.join(", ")})`);
  await db.run(`INSERT INTO v SELECT * FROM read_csv('${path}', header = false, nullstr = '',
                columns = {${columns.map((c) => `'${c.split(" ")[0]}': '${c.split(" ")[1]}'`).join(", ")}})`);
  const kinds = [];
  for (let s = 0; s < sensors; ++s)
    kinds.push(`count(s${s}), min(s${s}), max(s${s}), avg(s${s}), stddev_samp(s${s}), sum(s${s})`);
  const query = `SELECT m // 60 AS hour, ${kinds.join(", ")} FROM v GROUP BY hour ORDER BY hour`;
  let best = Infinity;
  let rows = null;
  for (let run = 0; run < 3; ++run) {
    const t0 = process.hrtime.bigint();
    const reader = await db.runAndReadAll(query);
    rows = reader.getRows();
    best = Math.min(best, Number(process.hrtime.bigint() - t0) / 1e9);
  }
  let counted = 0;
  for (const row of rows) for (let s = 0; s < sensors; ++s) counted += Number(row[1 + 6 * s]);
  console.log(best.toFixed(6));
  console.log(counted);
}

main().catch((e) => {
  console.error(String(e));
  process.exit(1);
});
