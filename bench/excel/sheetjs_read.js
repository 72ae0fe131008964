// Reads every cell of a workbook's first sheet with SheetJS, turning each value
// into text, for comparison with our reader. Finds the "xlsx" package through
// NODE_PATH or node's usual places.
const XLSX = require('xlsx');

const workbook = XLSX.readFile(process.argv[2], { dense: true });
const sheet = workbook.Sheets[workbook.SheetNames[0]];
let rows = 0;
let characters = 0;
for (const row of XLSX.utils.sheet_to_json(sheet, { header: 1, raw: false, defval: '' })) {
    for (const value of row)
        characters += String(value).length;
    ++rows;
}
console.log(`${rows} rows, ${characters} characters`);
