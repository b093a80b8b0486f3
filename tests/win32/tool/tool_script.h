// The tool's commands as both builds run them: every command of zemtiff on
// a fixed set of inputs (the sample document in both byte orders, and small
// documents of the TIFF builder), in one order, in one folder. Each run
// leaves its standard output and error there beside the files the commands
// write, so that the folder the Windows build leaves under Wine can be held
// byte for byte against the one the Linux build leaves.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace toolruns {

struct Step {
  std::string name;  // the files of its outputs: NN_name.out and NN_name.err
  bool sample = false;  // the sample maker, not the tool
  std::vector<std::string> args;
  int status = 0;  // the exit status on both builds
  // Its message ends in the system's own words for a failure, which are
  // each system's: only what comes before them must be alike.
  bool systemWords = false;
};

// The documents of the TIFF builder, written into `folder`.
void MakeBuiltInputs(const std::filesystem::path &folder);

// The steps, in order. `slashFolder` is the folder as an absolute path
// written with "/" and without a drive, as both systems read it (Windows on
// the folder's own drive): a few steps name their input so. `fixtures` is
// the folder of real files read in place, in that form too, or "" when
// there is none.
std::vector<Step> Steps(const std::string &slashFolder, const std::string &fixtures);

// The files of a step's outputs.
std::string OutName(size_t index, const Step &step);
std::string ErrName(size_t index, const Step &step);

struct Programs {
  std::filesystem::path tool;
  std::filesystem::path sample;
};

// Every step run in `folder`, in order: the exit statuses.
std::vector<int> RunSteps(const std::vector<Step> &steps, const Programs &programs,
                          const std::filesystem::path &folder);

}  // namespace toolruns
