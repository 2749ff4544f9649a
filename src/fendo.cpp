/*
 * Turns the arguments into one TProgram and runs the split it describes. RunFendo walks them from
 * left to right; HandleOption stores each option's effect and moves the shared index past a value
 * it consumes. Defaults for path and mask are derived only after the walk, once the source name is
 * known. Errors and help end the process on the spot, so SplitFile is reached only with a complete
 * job.
 */
#include "fendo.h"

#include <cstdint>
#include <new>

#include "FendoLib.h"
#include "frag_size_list.h"
#include "fragment_guard.h"
#include "split_run.h"

#if !defined(FENDO_CONTACT) || !defined(FENDO_VERSION)
#error "FENDO_CONTACT (the maintainers' address) and FENDO_VERSION come from the build"
#endif

namespace fendo {

namespace {

// This is the 1474560 that the help text states for -s; the two have to change together.
constexpr std::int64_t kDiskette = 1440 * 1024;

// Holds references to the platform and the arguments, so both must outlive it.
struct TProgram {
  TProgram(TPlatform& system, const std::vector<std::string>& arguments)
      : platform(system), args(arguments) {}

  TPlatform& platform;
  const std::vector<std::string>& args;
  std::string fileName;
  std::string outPath;
  std::string mask;
  std::int32_t firstNumber = 0;
  TOptions options = 0;
  TFragSizeList sizeList{kDiskette};
};

void ShowVersion(TPlatform& platform) {
  WriteLine(platform, "Fendo " FENDO_VERSION);
  WriteLine(platform, "");
  WriteLine(platform, std::string("Report bugs to ") + FENDO_CONTACT + ".");
}

void ShowOptionLine(TPlatform& platform, const std::string& text, const std::string& description) {
  // Pads the option to a column of 11. The text may not be longer, since the unsigned difference
  // would wrap; "n <number>" has 10 characters and gets one blank.
  WriteLine(platform, "-" + text + std::string(11 - text.size(), ' ') + description);
}

void ShowUsage(TPlatform& platform) {
  ShowVersion(platform);
  WriteLine(platform, "Call with: Fendo [options] <filename>");
  WriteLine(platform, "Options:");
  ShowOptionLine(platform, "a", "detect available size automagically");
  ShowOptionLine(platform, "h", "show this help");
  ShowOptionLine(platform, "i", "interactive mode (useful with -a)");
  ShowOptionLine(platform, "k", "set <filename>s date and time to fragments");
  ShowOptionLine(platform, "m <mask>",
                 "mask for output files; \"?\" is replaced with serial number");
  ShowOptionLine(platform, "n <number>", "start numbering with <number> instead of 0");
  ShowOptionLine(platform, "o <path>", "use <path> for fragments");
  ShowOptionLine(platform, "s <size>", "default fragment size (default 1474560)");
  ShowOptionLine(platform, "v", "enable verbose mode");
  ShowOptionLine(platform, "V", "show version");
  ShowOptionLine(platform, "# <size>",
                 "# is a decimal number and sets size for fragment 0, 1, 2, ...");
}

bool IsOption(const std::string& arg, char& letter) {
  // A lone "-" and anything that starts with "--" are no options and are taken as file names.
  if (arg.size() < 2 || arg[0] != '-' || arg[1] == '-') return false;
  letter = arg[1];
  return true;
}

[[noreturn]] void ExclusiveOptions(TPlatform& platform, char first, char second) {
  Fatal(platform, 255,
        std::string("option -") + first + " and option -" + second + " are mutually exclusive");
}

void HandleOption(TProgram& program, char letter, std::size_t& index) {
  TPlatform& platform = program.platform;
  switch (letter) {
    case 'a':
      // Each side of an exclusive pair tests for the other, so the order on the command line does
      // not matter. The -# form sets no flag and shows only in the list's count.
      if (program.sizeList.Count() > 0) ExclusiveOptions(platform, 'a', '#');
      if (program.options & optSize) ExclusiveOptions(platform, 'a', 's');
      program.options |= optAuto;
      break;
    case 'h':
      ShowUsage(platform);
      // Exit does not return, so control cannot run on into the next case; arguments behind -h are
      // not looked at.
      platform.Exit(0);
    case 'i':
      program.options |= optInteractive;
      break;
    case 'k':
      program.options |= optKeepTime;
      break;
    case 'm':
      program.mask = NextArg(platform, program.args, index);
      break;
    case 'n':
      program.firstNumber = ParseSerial(platform, NextArg(platform, program.args, index));
      break;
    case 'o':
      program.outPath = NextArg(platform, program.args, index);
      if (platform.KindOf(program.outPath) != TEntryKind::Directory)
        Fatal(platform, 254, "directory " + program.outPath + " does not exist");
      break;
    case 's':
      if (program.options & optAuto) ExclusiveOptions(platform, 'a', 's');
      program.sizeList.FDefaultSize = ParseNumber(platform, NextArg(platform, program.args, index));
      // The flag records that -s was given, which the size cannot tell: it may equal the default.
      program.options |= optSize;
      break;
    case 'v':
      program.options |= optVerbose;
      break;
    case 'V':
      ShowVersion(platform);
      platform.Exit(0);
    default:
      // Only the first digit is tested here. ParseSizeOption reads everything behind the dash, so
      // "-1x" ends with "1x is no valid number".
      if (letter >= '0' && letter <= '9') {
        if (program.options & optAuto) ExclusiveOptions(platform, 'a', '#');
        ParseSizeOption(platform, program.args, index, program.sizeList);
        break;
      }
      Fatal(platform, 255, std::string("unknown option: -") + letter + " (try -h for help)");
  }
}

// A new-handler takes no parameters, so the platform reaches it through this pointer.
TPlatform* gOutOfMemoryPlatform = nullptr;

// Allocates nothing: there is nothing left.
void OutOfMemory() {
  TPlatform& platform = *gOutOfMemoryPlatform;
  // The form of the run-time's heap error; this build cannot tell where.
  platform.WriteOut("Runtime error 203 at 00000000");
  // Written separately, since joining it to the message could need an allocation.
  platform.WriteOut(LineEnd(platform.Style()));
  // The handler must not return: operator new would try again and call it in a loop.
  platform.Exit(203);
}

}  // namespace

void HandleOutOfMemory(TPlatform& platform) {
  // The pointer is set before the handler is installed, because the handler dereferences it
  // unchecked.
  gOutOfMemoryPlatform = &platform;
  std::set_new_handler(OutOfMemory);
}

void RunFendo(TPlatform& platform, const std::vector<std::string>& args) {
  TProgram program{platform, args};
  if (args.empty()) {
    ShowUsage(platform);
    platform.Exit(1);
  }
  // HandleOption may advance index as well, so an option's value is not taken for an option or a
  // file name.
  for (std::size_t index = 0; index < args.size(); ++index) {
    const std::string& arg = args[index];
    char letter = 0;
    if (IsOption(arg, letter))
      HandleOption(program, letter, index);
    else if (!program.fileName.empty())
      Fatal(platform, 255, "fileName already set");
    else if (IsExistingFile(platform, arg))
      program.fileName = arg;
    else
      Fatal(platform, 254, "file " + arg + " does not exist");
  }
  // Reached when options were given but no file, as with "-v" alone: status 255, against 1 for an
  // empty command line.
  if (program.fileName.empty()) {
    ShowUsage(platform);
    platform.Exit(255);
  }
  // Runs before the verbose line below, which would otherwise be written into the source itself.
  RefuseOutputIntoSource(platform, program.fileName);
  TStyle style = platform.Style();
  // PathOf keeps the trailing separator and returns an empty path for a bare name, which the
  // platform's volume queries read as the current directory.
  if (program.outPath.empty()) program.outPath = PathOf(program.fileName, style);
  if (program.mask.empty()) program.mask = DefaultMask(program.fileName, style);
  if (program.options & optVerbose)
    WriteLine(platform, "Splitting " + program.fileName + " with mask " + program.mask + " to " +
                            program.outPath);
  SplitFile(platform, program.fileName, program.outPath, program.mask, program.firstNumber,
            program.options, program.sizeList);
  // The status becomes an error's if an earlier write to standard output failed.
  platform.Exit(0);
}

}  // namespace fendo
