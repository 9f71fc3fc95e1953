/*
 * Turns the argument list into one Invocation. parseArguments decides by the first argument and
 * either fills the Invocation itself or hands the arguments to the parser for rosters, for the
 * table or for 学歴. A parser stops at the first mistake it meets, and the caller then gets a
 * usageError Invocation instead of a partly filled one. The help text is typed out by hand here
 * too, so a change to an option in a parser needs the matching change in usageText.
 */
#include "console/command_line.h"

#include <utility>

#include "base/error.h"
#include "calendar/age_table.h"
#include "permina_version.h"
#include "roster/result_file.h"

namespace command_line {

namespace {

// runGakurekiCommand has the same sentence typed out in its own error message, so the wording has
// to change in both places.
constexpr std::string_view kHelpHint = "使い方は「permina --help」で表示されます。\n";

// Text and argument are joined with nothing between them: a text that introduces an argument
// brings its own ": ", and a caller with nothing to quote passes "".
Invocation usageError(std::string_view text, std::string_view argument) {
  Invocation invocation;
  invocation.action = Invocation::Action::usageError;
  invocation.message.append(errorLine(text)).append(argument).push_back('\n');
  invocation.message.append(kHelpHint);
  return invocation;
}

bool isOutputOption(std::string_view argument) { return argument == "-o" || argument == "--output"; }

// The arguments after --csv, or after the first roster file: `--column
// N|見出し`, and the rosters: with --csv one at most (a path, or "-" for
// standard input), else any number of paths, or one with `-o ファイル`.
Invocation parseRosterArguments(const std::vector<std::string>& arguments, std::size_t from,
                                RosterCommand roster) {
  // Settled by the caller before the loop. A --csv among the arguments read here is not
  // recognised, so "a.csv --csv" ends as an unknown option.
  const bool csv = roster.toStandardOutput;
  // Kept apart from files because "-" counts as the one roster of --csv but adds nothing to files:
  // "--csv - a.csv" must still be refused. Only --csv looks at this flag.
  bool haveFile = !roster.files.empty();
  std::string_view outputOption;  // as it was typed, for the messages
  for (std::size_t i = from; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--column") {
      // Tested before ++i, which would otherwise index past the end when --column is the last
      // word.
      if (i + 1 == arguments.size()) return usageError("--column のあとに列の番号か見出しがありません", "");
      if (roster.column) return usageError("--column は1回だけ指定できます", "");
      roster.column = arguments[++i];  // taken as it is, even when it starts with "-"
    } else if (isOutputOption(argument)) {
      if (csv) return usageError(argument + " と --csv はいっしょに指定できません", "");
      if (i + 1 == arguments.size()) return usageError(argument + " のあとに結果のファイル名がありません", "");
      if (roster.output) return usageError("-o（--output）は1回だけ指定できます", "");
      outputOption = argument;
      roster.output = arguments[++i];  // taken as it is, as --column's value
      if (!resultFormatOf(*roster.output)) {
        return usageError("結果のファイル名は .xlsx（Excel のブック）か .csv で終えてください: ", *roster.output);
      }
    } else if (argument.starts_with('-') && (argument != "-" || !csv)) {
      return usageError("不明なオプションです: ", argument);
    } else if (csv && haveFile) {
      return usageError("名簿のファイルは1つだけ指定できます: ", argument);
    } else {
      haveFile = true;
      // After "-" files stays empty, exactly as when no roster is named after --csv; the empty
      // list is what stands for standard input.
      if (argument != "-") roster.files.push_back(argument);
    }
  }
  // These checks wait for the end of the loop because -o may come before its roster, as in "-o
  // 学年.xlsx 名簿.csv". Without -o an empty list needs no error: it can then come only from --csv.
  if (roster.output) {
    if (roster.files.empty()) return usageError("名簿のファイルがありません", "");
    if (roster.files.size() > 1) {
      return usageError(std::string(outputOption) + " を使うときは、名簿のファイルは1つだけ指定できます: ",
                        roster.files[1]);
    }
  }
  Invocation invocation;
  invocation.action = Invocation::Action::roster;
  invocation.roster = std::move(roster);
  return invocation;
}

// The arguments after --table: at most one school year and --csv, in
// either order.
Invocation parseTableArguments(const std::vector<std::string>& arguments, std::size_t from) {
  Invocation invocation;
  invocation.action = Invocation::Action::table;
  TableCommand& table = invocation.table;
  for (std::size_t i = from; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--csv") {
      if (table.csv) return usageError("--csv は1回だけ指定できます", "");
      table.csv = true;
    } else if (argument.starts_with('-')) {
      // This also catches a year with a minus sign, which is therefore reported as an option and
      // never reaches parseTableYear.
      return usageError("不明なオプションです: ", argument);
    } else if (table.schoolYear) {
      // Tested before the word is parsed, so in "--table 2027 abc" the complaint is about a second
      // year, not about abc being unreadable.
      return usageError("--table の年度は1つだけ指定できます: ", argument);
    } else {
      const Result<std::int64_t> year = parseTableYear(argument);
      if (!year) return usageError("--table の年度: ", year.error().message());
      table.schoolYear = year.value();
    }
  }
  return invocation;
}

// Whether a word is meant as a file: it holds a folder separator, or ends in
// an extension a roster is saved with.
bool looksLikeFileName(std::string_view argument) {
  // Both separators count on every platform, and one is enough: a path without an extension is
  // still taken as a file.
  if (argument.find_first_of("/\\") != std::string_view::npos) return true;
  // The last dot decides, so 名簿.2024.csv gives "csv". A name ending in a dot gives an empty
  // extension, which matches none below.
  const std::size_t dot = argument.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string extension(argument.substr(dot + 1));
  for (char& c : extension) {
    // Only ASCII letters are lowered, which is enough for the three extensions compared: "CSV" and
    // "Csv" both match, and the bytes of other characters stay as they are.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension == "csv" || extension == "tsv" || extension == "txt";
}

}  // namespace

Invocation parseArguments(const std::vector<std::string>& arguments,
                          const std::function<bool(const std::string&)>& isRegularFile) {
  using Action = Invocation::Action;
  Invocation invocation;
  // The default action, relaunch, is the answer to an empty list; the return also keeps
  // arguments[0] below from reading an empty vector.
  if (arguments.empty()) return invocation;
  const std::string& first = arguments[0];
  // For --run, --help and --version the words after the first are not looked at, so "--help abc"
  // shows the help without an error.
  if (first == "--run") {
    invocation.action = Action::dialogue;
  } else if (first == "--help" || first == "-h") {
    invocation.action = Action::help;
  } else if (first == "--version" || first == "-V") {
    invocation.action = Action::version;
  } else if (first == "--csv") {
    RosterCommand roster;
    roster.toStandardOutput = true;
    return parseRosterArguments(arguments, 1, std::move(roster));
  } else if (isOutputOption(first)) {
    // Starts at 0, not 1, so that the loop reads -o itself together with its value; the roster is
    // still to come and files starts empty.
    return parseRosterArguments(arguments, 0, RosterCommand());
  } else if (first == "--table") {
    return parseTableArguments(arguments, 1);
  } else if (first == "--gakureki") {
    Result<GakurekiCommand> gakureki = parseGakurekiArguments(arguments, 1);
    // The parser reports plain errors without a prefix or hint; usageError adds both, so that they
    // look like the other usage errors.
    if (!gakureki) return usageError(gakureki.error().message(), "");
    invocation.action = Action::gakureki;
    invocation.gakureki = std::move(gakureki.value());
  } else if (first.starts_with('-')) {
    // Comes before the file test, so a mistyped option is reported even if a file of that name
    // exists.
    return usageError("不明なオプションです: ", first);
  } else if (isRegularFile(first) || looksLikeFileName(first)) {
    // How Windows starts a program that files were dropped on: their full
    // paths as the arguments.
    RosterCommand roster;
    roster.files.push_back(first);
    return parseRosterArguments(arguments, 1, std::move(roster));
  }
  // For a plain word that is neither an option nor a file, the action is still relaunch here.
  return invocation;
}

// The view is of a string literal and stays valid for the whole run. The 0～20 years for --ronin,
// --ryunen and --kyugaku are typed out here, while the parser takes its limit from kMaxLostYears;
// the two must agree.
std::string_view usageText() {
  return "使い方: permina [--run]\n"
         "        permina --csv [ファイル | -] [--column 列]\n"
         "        permina ファイル... [--column 列]\n"
         "        permina ファイル -o 結果ファイル [--column 列]\n"
         "        permina --table [年度] [--csv]\n"
         "        permina --gakureki 生年月日 [学校と年数のオプション] [--csv | --rireki]\n"
         "        permina --help | --version\n"
         "\n"
         "子どもの生年月日から、今年度から高校3年生までの各年度に\n"
         "どのクラス・学年にいるかを表で示します。学年は「前年4月2日～\n"
         "翌年4月1日生まれ」の児童が同じ学年になる決まりで数えます。\n"
         "\n"
         "引数なしで起動すると対話が始まり、「> 」のあとに生年月日を1行に\n"
         "1件ずつ読みます（例: 2020.5.15、R2.5.15、令和2.5.15）。0、q、quit、\n"
         "exit のいずれか、または入力の終わりで終了します。生年月日を1行に\n"
         "1件ずつ書いたファイルを流し込むこともできます:\n"
         "  permina < 名簿.txt > 結果.txt\n"
         "\n"
         "オプション:\n"
         "  -h, --help      この説明を表示して終了します\n"
         "  -V, --version   バージョンを表示して終了します\n"
         "  --run           対話をこのプロセスで行います\n"
         "  --csv           名簿モード（下記）で、結果を標準出力に書きます\n"
         "  --column 列     名簿の生年月日の列を、番号（1から）か見出しで選びます\n"
         "  -o, --output 結果ファイル\n"
         "                  名簿モードで、結果を書くファイルの名前です（.xlsx か .csv）\n"
         "  --table [年度]  年度の年齢早見表を表示します（省くと今年度）\n"
         "  --gakureki 生年月日\n"
         "                  履歴書の学歴（入学・卒業の年月と年齢）を表示します\n"
         "\n"
         "名簿モード:\n"
         "  Excel などで保存した名簿（CSV）を読み、行ごとに生年月日、早生まれ、\n"
         "  今年度から19年度分のクラス・学年、備考、エラーの列を加えた CSV を\n"
         "  書きます。入力の行はすべて、そのままの順に残ります。\n"
         "  permina --csv 名簿.csv > 学年.csv\n"
         "      名簿.csv（省くか - のときは標準入力）を読み、標準出力に書きます。\n"
         "  permina 名簿.csv [2組.csv …]\n"
         "      名簿.csv の隣に 名簿_学年.csv を書きます（あるときは\n"
         "      名簿_学年 (2).csv …）。名簿を permina.exe にドロップしても同じです。\n"
         "      いくつもの名簿を一度に渡すと、1つずつ、それぞれの隣に書きます。\n"
         "  permina 名簿.xlsx\n"
         "      Excel のブック（.xlsx、.xlsm）は、そのブックの名簿のあるシートごとに\n"
         "      同じ列を加えたもの 名簿_学年.xlsx（.xlsm からは .xlsm）を隣に\n"
         "      書きます。数式や書式など、ブックのほかのものはそのまま残ります。\n"
         "  permina 名簿.csv -o 学年.xlsx\n"
         "      1つの名簿の結果を、指定した名前で書きます。形式は名前の拡張子で\n"
         "      決まり、.xlsx は Excel のブック（CSV の名簿からはシート1枚）、\n"
         "      .csv は CSV です。その名前のファイルがあるときは書きません。\n"
         "      ブックの名簿の結果は CSV にはできません。\n"
         "\n"
         "年齢早見表:\n"
         "  0歳児クラスから高校3年生までの各クラス・学年について、生まれた日の\n"
         "  範囲（西暦と和暦）、4月1日の年齢、早生まれの範囲を表で示します。\n"
         "  年度は 2027、R9、令和9、令和元年度 などと書けます（19～9999年度）。\n"
         "  permina --table 2027 --csv > 早見表.csv\n"
         "      同じ表を Excel 用の CSV（UTF-8 BOM 付き、改行 CR LF）で書きます。\n"
         "\n"
         "学歴（履歴書）:\n"
         "  生年月日から、幼稚園・小学校・中学校・高校などの入学（4月）と卒業\n"
         "  （3月）の年月を西暦と和暦（元年、その日の元号）で、その日の満年齢\n"
         "  （入学は4月1日、卒業は3月31日）とともに示します。本日より後のものには\n"
         "  予定と付けます。生年月日は名簿と同じ書き方で書けます（2001.4.2、\n"
         "  H13.4.2、平成13年4月2日、2001/4/2 など）。\n"
         "  --hoiku 0～3         幼稚園の年数: 3年保育は年少から（省くと3）、\n"
         "                       2年保育は年中から、1は年長から、0は幼稚園なし\n"
         "  --kosen              高校の代わりに高等専門学校（5年）\n"
         "  --daigaku [4|6]      高校のあとに大学（省くと4年。6年は医学部・歯学部・\n"
         "                       薬学部（6年制）・獣医学部）\n"
         "  --tandai [2|3]       高校のあとに短期大学（省くと2年）\n"
         "  --senmon [2|3]       高校のあとに専門学校（省くと2年）\n"
         "  --shushi             大学のあとに大学院修士課程（2年）\n"
         "  --hakushi [3|4]      大学院博士課程（省くと3年。4年は6年制の大学のあと）\n"
         "  --ronin [学校:]年数  その学校の前の浪人（学校を省くと大学・短大・専門）\n"
         "  --ryunen 学校:年数   その学校での留年\n"
         "  --kyugaku 学校:年数  その学校での休学\n"
         "      学校は 小学校、中学校、高校、高専、大学、短大、専門、修士、博士。\n"
         "      年数は0～20。あとの入学・卒業はすべてその年数だけ遅れます。\n"
         "  --csv                Excel 用の CSV（--table --csv と同じ形）で書きます\n"
         "  --rireki [--wareki | --seireki]\n"
         "                       履歴書にそのまま書ける行で示します（省くと和暦）:\n"
         "                         平成27年3月　○○小学校　卒業\n"
         "  permina --gakureki 2001.4.2 --daigaku --ronin 1 --rireki\n"
         "\n"
         "環境変数:\n"
         "  NO_COLOR             空でない値のとき、色を付けずに表示します\n"
         "  TERM                 値が dumb のとき、色を付けずに表示します\n"
         "  PERMINA_EAST_ASIAN   1 のとき東アジアの文字幅を使い、それ以外の\n"
         "                       空でない値のときは使いません\n"
         "\n"
         "終了ステータス:\n"
         "  0  正常に終わりました（終了の言葉、入力の終わり、名簿の結果や早見表・学歴を書き終えた）\n"
         "  1  失敗しました（出力の書き込み、入力の読み取り、名簿の読み込み、起動）\n"
         "  2  オプションの使い方が誤っています（読めない生年月日、学歴を作れない年も）\n";
}

std::string versionText() {
  // PERMINA_VERSION_TEXT has to be a string literal, since it is joined to its neighbours at
  // compile time.
  std::string text = "permina " PERMINA_VERSION_TEXT "\n";
  text.append("ライセンスはまだ決まっていません。決まりしだい配布物に記します。\n");
  return text;
}

}  // namespace command_line
