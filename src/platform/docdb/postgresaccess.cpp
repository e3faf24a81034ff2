/*
 * Splits SQL files carried as Qt resources into statements and runs them one at a time on a
 * connection the caller gives. The owner's files and the superuser's file both go through
 * runScript(), which gets its statements from scriptStatements() and turns a server's error into
 * one naming the file and line. The resources must be registered before a file is opened, so both
 * readers call initRuleFiles() first. The other functions stand alone: a query that checks the
 * superuser's step, the message when it is missing, and helpers for login secrets, server keys and
 * role names.
 */
#include "platform/docdb/postgresaccess.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>

// Outside the namespace: the resource's initialiser is a global function.
static void initRuleFiles()
{
    // Registers the files explicitly: when resources are linked in from a static library, the
    // linker may drop their own initialiser, and the ":/docdb/" paths would not open.
    Q_INIT_RESOURCE(postgresrules);
}

namespace docdb::postgres {

namespace {

// The rules' files in the order the setup runs them: each may use what those before it made.
constexpr const char *RuleFiles[] = {"postgresaccess.sql", "postgresguard.sql", "postgrespolicies.sql",
    "postgreslimits.sql", "postgresaccounts.sql", "postgresgrants.sql", "postgreschannels.sql"};

bool isIdentifierByte(char c)
{
    // Bytes from 0x80 up belong to multi-byte UTF-8 letters, which PostgreSQL allows in names. The
    // cast is needed because a plain char may be signed, and they would then compare as negative.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'
        || static_cast<unsigned char>(c) >= 0x80;
}

// The dollar quote's tag ("$$", "$body$") that starts at \a at, or nothing.
QByteArray dollarTag(const QByteArray &text, qsizetype at)
{
    // A "$" within a name opens no quote: in "a$b$" it is part of the name.
    if (at > 0 && isIdentifierByte(text.at(at - 1))) return {};
    qsizetype end = at + 1;
    while (end < text.size() && isIdentifierByte(text.at(end)))
        ++end;
    if (end >= text.size() || text.at(end) != '$') return {};
    // A tag cannot start with a digit, so "$1$" is read as a parameter and not as a quote.
    if (end > at + 1 && text.at(at + 1) >= '0' && text.at(at + 1) <= '9') return {};
    return text.mid(at, end - at + 1);
}

} // namespace

Result<QList<ScriptStatement>> scriptStatements(const QString &file, const QByteArray &text)
{
    QList<ScriptStatement> statements;
    QByteArray current;
    int line = 1;
    int startLine = 0; // the line of the statement's first byte that is no space or comment
    const auto fail = [&](int where, const QString &why) {
        return makeError(
            ErrorCode::InvalidArgument, QStringLiteral("%1:%2: %3").arg(file).arg(where).arg(why));
    };
    // Copies text[from, to) into the statement, counting its lines.
    const auto take = [&](qsizetype from, qsizetype to) {
        for (qsizetype i = from; i < to; ++i) {
            if (text.at(i) == '\n') ++line;
        }
        current += text.mid(from, to - from);
    };
    const auto begin = [&] {
        if (startLine == 0) startLine = line;
    };
    qsizetype i = 0;
    while (i < text.size()) {
        const char c = text.at(i);
        const char next = i + 1 < text.size() ? text.at(i + 1) : '\0';
        if (c == '-' && next == '-') {
            const qsizetype end = text.indexOf('\n', i);
            const qsizetype to = end < 0 ? text.size() : end;
            if (startLine != 0) current += text.mid(i, to - i);
            // Stops at the line break, not after it, so the next turn counts it.
            i = to;
        } else if (c == '/' && next == '*') {
            const int opened = line;
            qsizetype end = i + 2;
            for (int depth = 1; depth > 0; ++end) {
                if (end + 1 >= text.size()) return fail(opened, QStringLiteral("a comment is not closed"));
                if (text.at(end) == '/' && text.at(end + 1) == '*') {
                    ++depth;
                    ++end;
                } else if (text.at(end) == '*' && text.at(end + 1) == '/') {
                    --depth;
                    ++end;
                }
            }
            if (startLine != 0) {
                take(i, end);
                i = end;
                continue;
            }
            for (qsizetype k = i; k < end; ++k) {
                if (text.at(k) == '\n') ++line;
            }
            i = end;
        } else if (c == '\'' || c == '"') {
            // A string (E'...' takes backslash escapes) or a quoted name; a doubled quote stays inside.
            const bool escapes = c == '\'' && i > 0 && (text.at(i - 1) == 'E' || text.at(i - 1) == 'e')
                && (i < 2 || !isIdentifierByte(text.at(i - 2)));
            const int opened = line;
            qsizetype end = i + 1;
            for (;; ++end) {
                if (end >= text.size()) return fail(opened, QStringLiteral("a quote is not closed"));
                // Skips the escaped byte, so the quote in E'\'' does not end the string.
                if (escapes && text.at(end) == '\\') {
                    ++end;
                } else if (text.at(end) == c) {
                    if (end + 1 < text.size() && text.at(end + 1) == c)
                        ++end;
                    else
                        break;
                }
            }
            // Must come before take(), which advances line: a statement opening with a quote over
            // several lines would otherwise start at the quote's last line.
            begin();
            take(i, end + 1);
            i = end + 1;
        } else if (c == '$' && !dollarTag(text, i).isEmpty()) {
            const QByteArray tag = dollarTag(text, i);
            // Looks for the very same tag, so semicolons, quotes and a "$$" within a "$body$" body
            // are plain text.
            const qsizetype end = text.indexOf(tag, i + tag.size());
            if (end < 0)
                return fail(
                    line, QStringLiteral("the body quoted by %1 is not closed").arg(QString::fromUtf8(tag)));
            begin();
            take(i, end + tag.size());
            i = end + tag.size();
        } else if (c == ';') {
            // The semicolon is not copied, and one with nothing before it but spaces or comments
            // yields no statement.
            if (startLine != 0) statements.append({current.trimmed(), startLine});
            current.clear();
            startLine = 0;
            ++i;
        } else {
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') begin();
            if (startLine != 0)
                take(i, i + 1);
            else if (c == '\n')
                ++line;
            ++i;
        }
    }
    // Trailing spaces and comments leave startLine at 0 and pass; a statement cut off at the end
    // of the file is refused instead of dropped.
    if (startLine != 0) return fail(startLine, QStringLiteral("the last statement has no \";\""));
    return statements;
}

// The whole file is split before anything is sent, so an unclosed quote near its end stops it
// before the first statement. It opens no transaction itself: whether earlier statements outlast a
// failure depends on the caller's.
Result<void> runScript(Connection &owner, const QString &file, const QByteArray &text)
{
    static const QRegularExpression lineOfError(QStringLiteral("\\bLINE (\\d+):"));
    auto statements = scriptStatements(file, text);
    if (!statements) return statements.error();
    for (const ScriptStatement &statement : std::as_const(*statements)) {
        auto done = owner.exec(statement.sql);
        if (done) continue;
        // The server counts the lines of what it was sent: the statement's own.
        Error error = done.error();
        const auto within = lineOfError.match(error.message);
        const int line = statement.line + (within.hasMatch() ? within.captured(1).toInt() - 1 : 0);
        error.message = QStringLiteral("%1:%2: %3").arg(file).arg(line).arg(error.message);
        return error;
    }
    return {};
}

Result<void> runAccessControl(Connection &owner)
{
    initRuleFiles();
    for (const char *name : RuleFiles) {
        const QString file = QString::fromLatin1(name);
        QFile resource(QStringLiteral(":/docdb/") + file);
        if (!resource.open(QIODevice::ReadOnly))
            return makeError(
                ErrorCode::Internal, QStringLiteral("The program lacks its rules file %1").arg(file));
        auto done = runScript(owner, file, resource.readAll());
        if (!done) return done;
    }
    return {};
}

QByteArray superuserScript()
{
    // A file that cannot be opened gives an empty text, which runSuperuserStep() reports as an
    // error.
    initRuleFiles();
    QFile resource(QStringLiteral(":/docdb/") + QLatin1String(SuperuserScript));
    return resource.open(QIODevice::ReadOnly) ? resource.readAll() : QByteArray();
}

Result<void> runSuperuserStep(Connection &superuser)
{
    const QByteArray text = superuserScript();
    if (text.isEmpty())
        return makeError(ErrorCode::Internal,
            QStringLiteral("The program lacks its rules file %1").arg(QLatin1String(SuperuserScript)));
    return runScript(superuser, QString::fromLatin1(SuperuserScript), text);
}

// Answers one row with one boolean. A null proacl stands for the built-in defaults, which let
// PUBLIC (grantee 0) execute a function, hence acldefault(). to_regprocedure() gives null for a
// function that does not exist, and the coalesce turns that into false.
QByteArray ownerPowersCheck()
{
    // What the superuser's step gives the owner, and what it takes from everyone else: a function
    // still granted to PUBLIC means the step did not run on this database (or an older one did).
    return R"sql(SELECT has_parameter_privilege('temp_file_limit', 'SET')
    AND pg_has_role('pg_signal_backend', 'USAGE') AND pg_has_role('pg_read_all_stats', 'USAGE')
    AND has_function_privilege('pg_terminate_backend(integer, bigint)', 'EXECUTE')
    AND has_function_privilege('pg_advisory_xact_lock(bigint)', 'EXECUTE')
    AND has_function_privilege('pg_advisory_lock(integer, integer)', 'EXECUTE')
    AND NOT EXISTS (SELECT 1 FROM pg_proc p, aclexplode(coalesce(p.proacl, acldefault('f', p.proowner))) a
        WHERE p.pronamespace = 'pg_catalog'::regnamespace AND a.grantee = 0 AND (p.proname ~ '^pg_(try_)?advisory_'
            OR p.oid IN ('pg_terminate_backend(integer, bigint)'::regprocedure, 'pg_cancel_backend(integer)'::regprocedure)
            OR p.proname IN ('lo_create', 'lo_creat', 'lo_from_bytea', 'lo_import', 'lo_put', 'lowrite',
                'lo_truncate', 'lo_truncate64')))
    AND EXISTS (SELECT 1 FROM pg_event_trigger e JOIN pg_roles r ON r.oid = e.evtowner
        WHERE e.evtname = 'vemor_no_ddl' AND e.evtevent = 'ddl_command_start' AND e.evtenabled <> 'D'
            AND e.evtfoid = to_regprocedure('public.vemor_refuse_ddl()') AND r.rolsuper)
    AND coalesce(has_function_privilege(to_regprocedure('public.vemor_password_is(name, text)'), 'EXECUTE'), false)
    AND EXISTS (SELECT 1 FROM pg_proc p JOIN pg_roles r ON r.oid = p.proowner
        WHERE p.oid = to_regprocedure('public.vemor_password_is(name, text)') AND r.rolsuper))sql";
}

QString superuserStepMissing(const QString &database)
{
    // The three values go in with one arg() call, so a "%2" within the database's name is not
    // replaced in turn.
    return QStringLiteral(
        "The owner of the database lacks what the access rules need of a superuser. As root on the "
        "server, run the superuser's step of \"Access rules on the server\" in the README on this "
        "database: runuser -u postgres -- psql -v ON_ERROR_STOP=1 -d %1 -f - < %2 (the file is %3 on a "
        "computer with the program installed, and src/platform/docdb/%2 in its source), then run this "
        "setup again.")
        .arg(database, QLatin1String(SuperuserScript), QLatin1String(InstalledSuperuserScript));
}

QByteArray loginSecret(const QByteArray &passwordHash)
{
    // The prefix makes this differ from a plain SHA-256 of the stored hash. Prefix, digest and hex
    // form must stay as vemor_login_secret() on the server has them, or the derived secret no
    // longer fits the login role.
    return QCryptographicHash::hash("vemor-login\n" + passwordHash, QCryptographicHash::Sha256).toHex();
}

QByteArray newServerKey()
{
    // No look-alikes (0/o, 1/l/i): the key is read out and typed.
    static constexpr char Letters[] = "23456789abcdefghjkmnpqrstuvwxyz";
    QByteArray key;
    for (int i = 0; i < 24; ++i) {
        // A dash goes before letters 4, 8, 12, 16 and 20, counted from 0: 24 letters and 5 dashes,
        // 29 bytes.
        if (i > 0 && i % 4 == 0) key += '-';
        // The minus one leaves out the array's closing zero byte, so the index runs from 0 to 30
        // over 31 letters. system() draws from the operating system's generator, as a secret
        // needs.
        key += Letters[QRandomGenerator::system()->bounded(int(sizeof(Letters) - 1))];
    }
    return key;
}

bool isPlainRoleName(const QByteArray &name)
{
    // One first character and up to 62 more make 63, the longest name PostgreSQL keeps by default
    // before cutting it. An empty name, "1abc" and "Abc" are refused.
    static const QRegularExpression plain(QStringLiteral("^[a-z_][a-z0-9_]{0,62}$"));
    return plain.match(QString::fromLatin1(name)).hasMatch();
}

} // namespace docdb::postgres
