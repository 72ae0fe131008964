#!/usr/bin/env python3
"""The import's floor written with Python's sqlite3: on a copy of the seeded
store, each row does the lookups and writes the benchmark's import does
(matching on, updates, notes and a group), with the same SQL on the same
tables, all of a row's writes in one transaction. Prints rows per second.

    floor.py STORE_DIR ROWS
"""
import os
import sqlite3
import sys
import time

FIELDS = ["COMPANY", "CONTACT", "PHONE1", "CITY", "STATE", "ZIP", "COUNTRY", "TITLE", "KEY1",
          "KEY2"]
SHADOWED = {"COMPANY", "CONTACT", "CITY", "STATE", "COUNTRY", "KEY1", "KEY2"}
CITIES = ["Oslo", "Rome", "Lyon", "Porto", "Graz", "Turku"]


def fold(left, right):
    # The store's e-mail references compare without regard to case.
    a, b = left.lower(), right.lower()
    return (a > b) - (a < b)


def values_of(row):
    return [f"Company {row % 5000}", f"Person {row}", str(5550000000 + row), CITIES[row % 6],
            "ST" if row % 3 else "", str(10000 + row % 90000), "Norway",
            "Buyer" if row % 4 == 0 else "",
            f"{2000 + row % 25}-{1 + row % 12:02d}-{1 + row % 28:02d}", str(row % 100 / 4)]


def main():
    store, rows = sys.argv[1], int(sys.argv[2])
    db = sqlite3.connect(os.path.join(store, "common.db"), isolation_level=None)
    db.create_collation("GMFOLD", fold)
    db.execute("PRAGMA synchronous=NORMAL")
    db.execute("INSERT INTO CONTGRPS (USERID, CODE, REF, ACCOUNTNO, SYNCGROUP, LASTUSER, "
                       "LASTDATE, LASTTIME, RECID) VALUES ('MASTER', 'MKT', 'Floor', '', '1', "
                       "'MASTER', '2026-01-01', '12:00', 'FLOORGROUP00001')")
    group = "FLOORGROUP00001"
    columns = ", ".join(f"c1.{field}" for field in FIELDS)
    update_set = ", ".join(
        [f'"{f}"=?{i + 4}' for i, f in enumerate(FIELDS)]
        + [f'"U_{f}"=?{len(FIELDS) + 4 + j}' for j, f in enumerate(sorted(SHADOWED))])
    insert_columns = ", ".join(f'"{f}"' for f in FIELDS) + ", " + ", ".join(
        f'"U_{f}"' for f in sorted(SHADOWED))
    insert_marks = ", ".join(f"?{i + 8}" for i in range(len(FIELDS) + len(SHADOWED)))
    serial = 0

    def new_id(prefix):
        nonlocal serial
        serial += 1
        return f"{prefix}{serial:0{15 - len(prefix)}d}"

    start = time.perf_counter()
    for row in range(1, rows + 1):
        email = f"person{row}@import.example.com"
        values = values_of(row)
        notes = "Met at the fair" if row % 5 == 0 else ""
        shadows = [values[FIELDS.index(f)].upper() for f in sorted(SHADOWED)]
        date, clock = "2026-12-13", "12:00"
        found = db.execute(
            "select recid from contact1 where accountno in (select accountno from contsupp "
            "where rectype='P' and contact='E-mail Address' and contsupref=? and "
            "(address1='' or address1 is null)) order by recid desc", (email,)).fetchall()
        if found:
            recid = found[-1][0]
            account = db.execute("select accountno from contact1 where recid=?",
                                 (recid,)).fetchone()[0]
            db.execute(f"select {columns} from contact1 c1 left join contact2 c2 on "
                       "c2.accountno=c1.accountno where c1.recid=?", (recid,)).fetchall()
            have_notes = notes and db.execute(
                "select recid from notes where accountno=? and note=?",
                (account, notes)).fetchall()
            db.execute("BEGIN IMMEDIATE")
            db.execute("SELECT ACCOUNTNO FROM CONTACT1 WHERE RECID=?1", (recid,)).fetchone()
            db.execute(f"UPDATE CONTACT1 SET LASTUSER=?1, LASTDATE=?2, LASTTIME=?3, {update_set} "
                       f"WHERE ACCOUNTNO=?{len(FIELDS) + len(SHADOWED) + 4}",
                       ["MASTER", date, clock] + values + shadows + [account])
        else:
            db.execute("BEGIN IMMEDIATE")
            account = new_id("F")[:15] + "FLR0"
            recid = new_id("C1")
            db.execute("INSERT INTO CONTACT1 (ACCOUNTNO, CREATEBY, CREATEON, CREATEAT, LASTUSER, "
                       f"LASTDATE, LASTTIME, {insert_columns}, RECID) VALUES (?1, ?2, ?3, ?4, "
                       f"?5, ?6, ?7, {insert_marks}, ?{len(FIELDS) + len(SHADOWED) + 8})",
                       [account, "MASTER", date, clock, "MASTER", date, clock] + values +
                       shadows + [recid])
            db.execute("INSERT INTO CONTACT2 (ACCOUNTNO, LASTDATE, LASTTIME, RECID) VALUES "
                       "(?1, ?2, ?3, ?4)", (account, date, clock, new_id("C2")))
            db.execute("INSERT INTO CONTSUPP (ACCOUNTNO, RECTYPE, CONTACT, CONTSUPREF, ADDRESS1, "
                       "LASTUSER, LASTDATE, LASTTIME, U_CONTACT, U_CONTSUPREF, U_ADDRESS1, RECID) "
                       "VALUES (?1, 'P', ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
                       (account, "E-mail Address", email, "", "MASTER", date, clock,
                        "E-MAIL ADDRESS", email.upper(), "", new_id("CS")))
            db.execute("select accountno from contact1 where recid=?", (recid,)).fetchone()
            have_notes = False
        if notes and not have_notes:
            db.execute("SELECT ACCOUNTNO FROM CONTACT1 WHERE RECID=?1", (recid,)).fetchone()
            db.execute("INSERT INTO NOTES (ACCOUNTNO, NOTEDATE, NOTETIME, USERID, NOTE, RECID) "
                       "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                       (account, date, clock, "MASTER", notes, new_id("NO")))
        db.execute("SELECT 1 FROM CONTGRPS WHERE RECID=?1 AND ACCOUNTNO=''", (group,)).fetchone()
        name = db.execute("SELECT CONTACT FROM CONTACT1 WHERE ACCOUNTNO=?1",
                          (account,)).fetchone()[0]
        if not db.execute("SELECT 1 FROM CONTGRPS WHERE USERID=?1 AND ACCOUNTNO=?2",
                          (group, account)).fetchone():
            db.execute("INSERT INTO CONTGRPS (USERID, CODE, REF, ACCOUNTNO, SYNCGROUP, LASTUSER, "
                       "LASTDATE, LASTTIME, RECID) VALUES (?1, '', ?2, ?3, '', ?4, ?5, ?6, ?7)",
                       (group, name, account, "MASTER", date, clock, new_id("GM")))
        db.execute("COMMIT")
    seconds = time.perf_counter() - start
    print(f"rows {rows} seconds {seconds:.2f} rate {rows / seconds:.0f}")


if __name__ == "__main__":
    main()
