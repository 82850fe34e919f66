// The shared city against a real PostgreSQL/PostGIS server: the one the
// test command started (DM_TEST_DB), else one started here the same way.
// Each test works in a database of its own.

#include "cli/SampleCity.h"
#include "mapdata/BinaryIO.h"
#include "mapdata/Cp1251.h"
#include "mapdata/MapFiles.h"
#include "names/Names.h"
#include "store/CityStore.h"
#include "store/Schema.h"
#include "streets/Streets.h"
#include "transport/Stops.h"
#include "userdata/UserAreas.h"

#include "common/TestServer.h"

#include <gtest/gtest.h>

#include <random>

using namespace dm;
namespace fs = std::filesystem;

namespace {

using test::dbUrl;
using test::shell;
const auto* kServer = ::testing::AddGlobalTestEnvironment(new test::TestServer);

std::string url(const std::string& db, const std::string& user = {}, const std::string& password = {}) {
    return dbUrl(db, user, password);
}

class Store : public ::testing::Test {
protected:
    void SetUp() override {
        name_ = "t_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()).substr(0, 40);
        std::transform(name_.begin(), name_.end(), name_.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        PgConnection admin(url("postgres"));
        admin.exec("drop database if exists " + name_ + " with (force)");
        admin.exec("create database " + name_);
        db_ = std::make_unique<PgConnection>(url(name_));
        db_->exec("create extension postgis");
        dir_ = fs::temp_directory_path() / ("dm_store_" + std::to_string(::getpid()) + "_" + name_);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        db_.reset();
        PgConnection admin(url("postgres"));
        admin.exec("drop database if exists " + name_ + " with (force)");
        fs::remove_all(dir_);
    }
    // The files of `a` and `b` below them, byte for byte; the files compared.
    static size_t sameFiles(const fs::path& a, const fs::path& b) {
        size_t n = 0;
        for (const auto& e : fs::recursive_directory_iterator(a)) {
            if (!e.is_regular_file()) continue;
            const fs::path rel = fs::relative(e.path(), a);
            EXPECT_EQ(readWholeFile(e.path()), readWholeFile(b / rel)) << rel;
            ++n;
        }
        return n;
    }
    std::string name_;
    std::unique_ptr<PgConnection> db_;
    fs::path dir_;
};

// A start folder of random content at the corners of the formats: names of
// 0 and 255 bytes and bytes without a Unicode twin (0x98), negative nodes,
// system colours, points of several placements, areas of one vertex,
// coordinates that are not numbers, style fields with high bytes, empty
// registers, a district with its map and outlines.
void randomCity(const fs::path& start, uint32_t seed) {
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
    auto text = [&](size_t max) {
        std::string s(size_t(pick(int(max) + 1)), ' ');
        for (char& c : s) c = char(pick(4) == 0 ? 0x98 : 0xC0 + pick(64));
        return s;
    };
    const fs::path city = start / "Darvent";
    fs::create_directories(city);
    auto map = [&](const std::string& stem) {
        WriteOrientation(city / (stem + ".or"), {5000, 1000, 13504000, 13500000, 1.2, 1, {0, 7, 0}, int32_t(pick(100))});
        BinWriter w;
        for (int k = pick(12); k > 0; --k) {
            TObj o;
            o.Kind = uint8_t(1 + pick(3));
            o.Number = pick(2) ? -pick(1000) : pick(1000);
            o.StartNode = -1 - pick(3);
            o.Code = pick(9000);
            o.PenColor = pick(2) ? int32_t(0x80000005) : pick(1 << 24);
            o.Name = k == 1 ? std::string(255, char(0x98)) : text(40);
            for (int v = 1 + pick(6); v > 0; --v) o.Points.push_back({1000.0 + pick(4000), 13500000.0 + pick(4000)});
            if (pick(10) == 0) o.Points.push_back({std::nan(""), 13500000.0});
            const size_t at = w.data().size();
            EncodeObject(w, o);
            if (pick(5) == 0) w.data()[at + 22 + o.Name.size() + 1 + 4 + 3] = 0x7F;  // a pen style's high byte
        }
        writeFileAtomically(city / (stem + ".bin"), w.data());
        std::vector<NameRef> names;
        for (int k = pick(4); k > 0; --k) {
            auto n = std::make_shared<TNaz>();
            n->OldName = text(255);
            n->X1 = 1000 + pick(4000);
            n->Y2 = 13500000 + pick(4000);
            names.push_back(n);
        }
        if (!names.empty() || pick(2)) SaveNames(city / (stem + ".nam"), names);
    };
    map("Darvent");
    std::vector<StreetRef> streets;
    for (int k = pick(4); k > 0; --k) {
        auto s = std::make_shared<Trues>();
        s->OldName = text(80);
        s->Axis = {{1000, 13500000}, {2000.0 + pick(9), 13501000}};
        for (int h = pick(4); h > 0; --h) {
            TDom d;
            d.setNomer(std::to_string(pick(200)));
            d.X = 1500;
            d.Y = 13500000 + pick(999);
            s->Houses.push_back(d);
        }
        streets.push_back(s);
    }
    SaveStreets(city / "darvent.rue", streets);
    std::vector<StopRef> stops;
    for (int k = pick(3); k > 0; --k) {
        auto s = std::make_shared<TOstnv>();
        s->Number = 7 * k;  // not its place in the file
        s->Name = text(60);
        stops.push_back(s);
    }
    SaveStops(city / "ostanov.dat", stops);
    if (pick(2)) SaveMetro(city / "metro.dat", {});
    std::vector<AreaRef> areas;
    for (int k = pick(3); k > 0; --k) {
        auto a = std::make_shared<TRovd>();
        a->Name = text(60);
        a->Figure = 3;
        a->Points = {{1000, 13500000}};
        areas.push_back(a);
    }
    if (!areas.empty()) SaveUserAreas(city / "places.dat", areas);
    if (pick(2)) {
        const std::string ray = "A;a;\r\n";
        writeFileAtomically(city / "Darvent.ray", std::vector<uint8_t>(ray.begin(), ray.end()));
        map("a");
        TObjList outline;
        auto o = std::make_unique<TObj>();
        o->Kind = 3;
        o->Name = "A";
        o->Points = {{1000, 13500000}, {3000, 13500000}, {3000, 13502000}, {1000, 13500000}};
        outline.append(std::move(o));
        SaveObjects(city / "a.gtm", outline);
        SaveObjects(city / "frontier.tum", outline);
    }
}

}  // namespace

// Every file pushed comes back byte for byte: the sample city and 200
// random cities, each pushed under a name of its own.
TEST_F(Store, PushThenPullGivesEveryFileBack) {
    ASSERT_EQ(InitSchema(*db_), 0);
    EXPECT_EQ(InitSchema(*db_), kSchemaVersion);  // again: nothing to do
    sample::writeStartFolder(dir_ / "sample", {});
    const PushReport sample = PushCity(*db_, dir_ / "sample", {});
    EXPECT_EQ(sample.mapName, "Darvent");
    EXPECT_EQ(sample.maps, 6u);  // the city and its five districts
    PullCity(*db_, "Darvent", dir_ / "back");
    EXPECT_EQ(sameFiles(dir_ / "back", dir_ / "sample"), sample.files.size());
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        const fs::path start = dir_ / ("r" + std::to_string(seed));
        randomCity(start, seed);
        PushOptions o;
        o.mapName = "r" + std::to_string(seed);
        const PushReport r = PushCity(*db_, start, o);
        PullCity(*db_, o.mapName, dir_ / "out" / o.mapName);
        ASSERT_EQ(sameFiles(start, dir_ / "out" / o.mapName), r.files.size()) << seed;
    }
    // A second push of a name: refused, unless replacing (in one step).
    EXPECT_THROW(PushCity(*db_, dir_ / "sample", {}), StoreError);
    PushOptions replace;
    replace.replace = true;
    EXPECT_EQ(PushCity(*db_, dir_ / "sample", replace).objects, sample.objects);
    EXPECT_EQ(db_->exec("select count(*) from maps where name like 'Darvent%'").integer(0, 0), 6);
    EXPECT_EQ(db_->exec("select count(*) from change_log where step = 'replace'").integer(0, 0), 1);
    // What GIS programs see: typed layers with the semantic's name.
    EXPECT_GT(db_->exec("select count(*) from object_areas where semantic <> ''").integer(0, 0), 100);
    EXPECT_EQ(db_->exec("select count(distinct geometrytype(geom)) from object_lines").integer(0, 0), 1);
}

// Each role's rights, with plain SQL as each role.
TEST_F(Store, RightsHoldAgainstPlainSql) {
    InitSchema(*db_);
    sample::writeStartFolder(dir_ / "sample", {});
    const PushReport report = PushCity(*db_, dir_ / "sample", {});
    for (const char* u : {"rd", "ed", "dist", "adm"}) {
        PgConnection admin(url("postgres"));
        admin.exec(std::string("drop role if exists ") + u);
        admin.exec(std::string("create role ") + u + " login password 'pw'");
    }
    GrantRole(*db_, "rd", "reader");
    GrantRole(*db_, "ed", "editor");
    GrantRole(*db_, "dist", "editor", {"centr"});
    GrantRole(*db_, "adm", "admin");
    EXPECT_THROW(GrantRole(*db_, "ed", "editor", {"нет такого"}), StoreError);
    // An object inside the district "centr", one inside "sevzap" only.
    auto within = [&](const char* in, const char* notIn) {
        return db_->exec("select o.id from objects o, districts d, districts n where d.stem = $1 and n.stem = $2 "
                         "and st_within(o.geom, d.outline) and not st_intersects(o.geom, n.outline) "
                         "order by o.id limit 1", {std::string(in), std::string(notIn)}).text(0, 0);
    };
    const std::string inside = within("centr", "sevzap"), outside = within("sevzap", "centr");
    auto as = [&](const char* user) { return std::make_unique<PgConnection>(url(name_, user, "pw")); };
    auto moved = [&](PgConnection& c, const std::string& id, double by) {
        return c.exec("update objects set geom = st_translate(geom, $2, 0) where id = $1 returning id",
                      {id, std::to_string(by)}).rows();
    };
    // Everyone reads every object.
    const long long all = db_->exec("select count(*) from objects").integer(0, 0);
    EXPECT_GT(all, 1000);
    EXPECT_EQ(as("rd")->exec("select count(*) from objects").integer(0, 0), all);
    EXPECT_EQ(as("dist")->exec("select count(*) from objects").integer(0, 0), all);
    try {
        moved(*as("rd"), inside, 1);
        FAIL() << "a reader changed an object";
    } catch (const StoreError& e) {
        EXPECT_EQ(e.sqlState(), "42501");
    }
    EXPECT_EQ(moved(*as("ed"), outside, 1), 1);
    const auto dist = as("dist");
    EXPECT_EQ(moved(*dist, inside, 1), 1);
    EXPECT_EQ(moved(*dist, outside, 1), 0);  // not one of its rows to change
    EXPECT_EQ(dist->exec("delete from objects where id = " + outside + " returning id").rows(), 0);
    try {
        moved(*dist, inside, 1e6);  // out of the district
        FAIL() << "an object moved out of the district";
    } catch (const StoreError& e) {
        EXPECT_EQ(e.sqlState(), "42501");
        EXPECT_STREQ(e.what(), "Нет прав на изменение объектов вне районов: Центральный");
    }
    // Granting is the admin's.
    EXPECT_THROW(GrantRole(*as("ed"), "rd", "editor"), StoreError);
    EXPECT_NO_THROW(GrantRole(*as("adm"), "rd", "editor"));
    // Pushing and replacing are the admin's.
    PushOptions again;
    again.replace = true;
    try {
        PushCity(*as("ed"), dir_ / "sample", again);
        FAIL() << "an editor replaced the map";
    } catch (const StoreError& e) {
        EXPECT_EQ(e.sqlState(), "42501");
    }
    EXPECT_EQ(PushCity(*as("adm"), dir_ / "sample", again).objects, report.objects);
}

// Bad input: a clear message, exit code 1, nothing written.
TEST_F(Store, BadInputIsSaidAndNothingIsWritten) {
    sample::writeStartFolder(dir_ / "sample", {});
    const std::string dmap = DMAP_PATH, start = (dir_ / "sample").string();
    auto run = [&](const std::string& args, std::string& err) {
        int st = 0;
        err = shell(dmap + " " + args + " 2>&1 >/dev/null", &st);
        return st;
    };
    std::string err;
    // No schema, then no PostGIS either.
    EXPECT_EQ(run("db-push " + start + " '" + url(name_) + "'", err), 1);
    EXPECT_EQ(err, "dmap: В базе «" + name_ + "» нет схемы карт Дарвента: сначала dmap db-init\n");
    db_->exec("drop extension postgis");
    EXPECT_EQ(run("db-push " + start + " '" + url(name_) + "'", err), 1);
    EXPECT_EQ(err, "dmap: В базе «" + name_ + "» нет расширения PostGIS и схемы карт: сначала dmap db-init\n");
    // A database of another program.
    db_->exec("create table invoices (id int)");
    EXPECT_EQ(run("db-init '" + url(name_) + "'", err), 1);
    EXPECT_EQ(err, "dmap: База «" + name_ + "» занята другой программой (таблицы: invoices); карты Дарвента "
                   "создаются только в пустой базе\n");
    db_->exec("drop table invoices");
    // An older schema: refused until db-init brings it up to date.
    InitSchema(*db_, 1);
    EXPECT_EQ(run("db-push " + start + " '" + url(name_) + "'", err), 1);
    EXPECT_EQ(err, "dmap: Схема базы версии 1 старее программы (версия 3): dmap db-init её обновит\n");
    ASSERT_EQ(run("db-init '" + url(name_) + "'", err), 0) << err;
    EXPECT_EQ(StoredSchemaVersion(*db_), 3);
    ASSERT_EQ(run("db-push " + start + " '" + url(name_) + "' --map Old", err), 0) << err;
    // Names with quotes or semicolons.
    for (const char* bad : {"a'b", "x;drop table maps", "a\\\"b"}) {
        EXPECT_EQ(run("db-push " + start + " '" + url(name_) + "' --map \"" + bad + "\"", err), 1) << bad;
        EXPECT_NE(err.find("Недопустимый знак в имени карты"), std::string::npos) << err;
    }
    // A server that is not there; a wrong password (never shown).
    EXPECT_EQ(run("db-info 'postgresql:///darvent?host=/nonexistent&port=5'", err), 1);
    EXPECT_EQ(err.rfind("dmap: Сервер базы недоступен (база «darvent» на /nonexistent:5", 0), 0u) << err;
    {
        PgConnection admin(url("postgres"));
        admin.exec("drop role if exists pw_user");
        admin.exec("create role pw_user login password 'right'");
    }
    EXPECT_EQ(run("db-info '" + url(name_, "pw_user", "wrong-secret") + "'", err), 1);
    const std::string u = url(name_), host = u.substr(u.find("host=") + 5, u.find("&port") - u.find("host=") - 5);
    EXPECT_EQ(err, "dmap: Неверный пароль (база «" + name_ + "» на " + host + ":55432, пользователь pw_user)\n");
    EXPECT_EQ(err.find("wrong-secret"), std::string::npos);
    // A schema newer than the program's.
    db_->exec("update darvent_schema set version = 7");
    EXPECT_EQ(run("db-init '" + url(name_) + "'", err), 1);
    EXPECT_EQ(err, "dmap: Схема базы версии 7 новее, чем знает программа (версия 3): обновите программу\n");
    EXPECT_EQ(db_->exec("select count(*) from maps where name not like 'Old%'").integer(0, 0), 0);
}

// A connection as it is kept: never its password.
TEST(StoreUrl, ThePasswordIsLeftOut) {
    const std::pair<const char*, const char*> cases[] = {
        {"postgresql://ivanov:secret@srv:5432/city?sslmode=require", "postgresql://ivanov@srv:5432/city?sslmode=require"},
        {"postgresql:///city?host=/tmp/db&password=secret&port=5", "postgresql:///city?host=/tmp/db&port=5"},
        {"postgres://srv/city?password=x", "postgres://srv/city"},
        {"host=srv dbname=city password=secret user=ivanov", "host=srv dbname=city user=ivanov"},
        {"host=srv password='a b\\' c' dbname=city", "host=srv dbname=city"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(ConnectionWithoutPassword(in), out) << in;
}

// What other programs see of a small city: db-info's counts, the geometry
// where GIS programs expect it (a point at X 4,500,000 north, Y 13,500,000
// east of zone 13; the longitude and latitude from gdaltransform), and the
// draw order kept after rows were written again in place.
TEST_F(Store, WhatOtherProgramsSee) {
    const fs::path start = dir_ / "small", city = start / "Darvent";
    fs::create_directories(city);
    WriteOrientation(city / "Darvent.or", {4501000, 4499000, 13501000, 13499000, 0, 1, {0, 7, 0}, 5});
    TObjList objects;
    const std::vector<std::vector<TXY>> shapes = {{{4500000, 13500000}},
                                                  {{4500000, 13500000}, {4500100, 13500100}},
                                                  {{4500000, 13500000}, {4500100, 13500000}, {4500100, 13500100}},
                                                  {{4500200, 13500200}, {4500300, 13500200}, {4500300, 13500300}}};
    for (size_t k = 0; k < shapes.size(); ++k) {
        auto o = std::make_unique<TObj>();
        o->Kind = uint8_t(std::min<size_t>(k + 1, 3));
        o->Code = int32_t(100 + k);
        o->Points = shapes[k];
        objects.append(std::move(o));
    }
    SaveObjects(city / "Darvent.bin", objects);
    SaveNames(city / "Darvent.nam", {std::make_shared<TNaz>(), std::make_shared<TNaz>()});
    std::vector<StreetRef> streets;
    for (int houses : {4, 3, 3}) {
        auto s = std::make_shared<Trues>();
        s->OldName = "street";
        for (int h = 1; h <= houses; ++h) {
            TDom d;
            d.setNomer(std::to_string(h));
            s->Houses.push_back(d);
        }
        streets.push_back(s);
    }
    streets[0]->Axis = {{4500000, 13500000}, {4500100, 13500050}};
    SaveStreets(city / "darvent.rue", streets);
    std::vector<StopRef> stops = {std::make_shared<TOstnv>(), std::make_shared<TOstnv>()};
    stops[0]->Name = "A";
    stops[1]->Name = "B";
    SaveStops(city / "ostanov.dat", stops);
    SaveUserAreas(city / "places.dat", {std::make_shared<TRovd>()});
    InitSchema(*db_);
    PushCity(*db_, start, {});
    PushOptions copy;
    copy.mapName = "Copy";
    PushCity(*db_, start, copy);
    int st = 0;
    std::string info = shell(std::string(DMAP_PATH) + " db-info '" + url(name_) + "'", &st);
    ASSERT_EQ(st, 0);
    info = info.substr(0, info.find("последнее изменение: postgres, "));
    for (size_t at; (at = info.find("|postgres|20")) != std::string::npos;) info.replace(at + 10, 19, "T");
    EXPECT_EQ(info, "схема 3\nкарта|объекты|названия|улицы|дома|остановки|области|изменил|когда\n"
                    "Darvent|4|2|3|10|2|1|postgres|T\nCopy|4|2|3|10|2|1|postgres|T\n");
    const PgResult p = db_->exec("select st_srid(geom), st_x(st_transform(geom, 4326)), st_y(st_transform(geom, 4326)) "
                                 "from objects o join maps m on m.id = o.map_id where kind = 1 and m.name = 'Darvent'");
    ASSERT_EQ(p.rows(), 1);
    EXPECT_EQ(p.integer(0, 0), 28413);
    EXPECT_NEAR(std::stod(p.text(0, 1)), 74.9994075806241, 1e-4);
    EXPECT_NEAR(std::stod(p.text(0, 2)), 40.6341474371327, 1e-4);
    EXPECT_EQ(db_->exec("select st_astext(geom) from records r join maps m on m.id = r.map_id where kind = 'street' "
                        "and m.name = 'Darvent' and geom is not null").text(0, 0),
              "LINESTRING(13500000 4500000,13500050 4500100)");
    // The first rows written again (they move to the end of the table).
    db_->exec("update objects set code = code where pos < 2");
    db_->exec("update records set record = record where pos = 0");
    // Read as a large table would be: in the table's order unless asked.
    db_->exec("set enable_indexscan = off");
    db_->exec("set enable_bitmapscan = off");
    PullCity(*db_, "Darvent", dir_ / "back");
    EXPECT_EQ(sameFiles(start, dir_ / "back"), 6u);
}

// Four operators editing the sample city at once, the server stopped and
// started again in the middle, one operator killed in the middle of its
// work and started again on its journal: nothing lost, nothing applied
// twice, every view equal to the database, the log replayed giving the
// database.  The server is one of the test's own (the others' tests go on
// meanwhile).
TEST_F(Store, FourOperatorsAtOnceLoseNothing) {
    const fs::path server = dir_ / "server";
    fs::create_directories(server);
    fs::permissions(dir_, fs::perms::all, fs::perm_options::replace);
    const std::string db = "DM_DB_FAST=1 DM_DB_PORT=55439 " SOURCE_DIR "/scripts/db.sh ";
    struct Stop {
        std::string cmd;
        ~Stop() { shell(cmd); }
    } stop{db + "stop " + server.string()};
    int st = 0;
    std::string own = shell(db + "start " + server.string(), &st);
    ASSERT_EQ(st, 0) << own;
    own.erase(own.find_last_not_of('\n') + 1);
    {
        PgConnection c(own);
        InitSchema(c);
        sample::writeStartFolder(dir_ / "sample", {});
        PushCity(c, dir_ / "sample", {});
    }
    const std::string restart = db + "stop " + server.string() + " && " + db + "start " + server.string() + " >/dev/null";
    const std::string out =
        shell(std::string(BENCH_PATH) + " operators '" + own + "' 4 40 --restart '" + restart + "' --kill 2>&1", &st);
    EXPECT_EQ(st, 0) << out;
    EXPECT_NE(out.find("the server restarted after "), std::string::npos) << out;
    EXPECT_NE(out.find("operator 0 killed after "), std::string::npos) << out;
    EXPECT_NE(out.find("\nthe log replayed equals the database: yes\noperators 4, steps "), std::string::npos) << out;
    const std::string tail = "lost 0, applied twice 0, views equal to the database 4 of 4\n";
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail) << out;
}
