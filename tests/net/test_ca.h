// Certificates made at test time with the openssl command: a CA and a
// server certificate it signed for 127.0.0.1.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace nettest {

struct TestCa {
  std::filesystem::path ca;    // the CA's certificate
  std::filesystem::path cert;  // the server's certificate
  std::filesystem::path key;   // the server's key
};

inline bool run_openssl(const std::string &arguments) {
  return std::system(("openssl " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

// A CA named `name` in `folder`, and a certificate of 127.0.0.1 it signed.
inline bool MakeTestCa(const std::filesystem::path &folder, const std::string &name, TestCa *out) {
  const std::string base = (folder / name).string();
  const std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  std::ofstream(base + ".ext") << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n";
  out->ca = base + "-ca.pem";
  out->cert = base + "-server.pem";
  out->key = base + "-server.key";
  return run_openssl("req -x509 " + ec + " -days 1 -subj /CN=" + name + "-ca -keyout " + base + "-ca.key -out " +
                     out->ca.string()) &&
         run_openssl("req " + ec + " -subj /CN=127.0.0.1 -keyout " + out->key.string() + " -out " + base + ".csr") &&
         run_openssl("x509 -req -days 1 -in " + base + ".csr -CA " + out->ca.string() + " -CAkey " + base +
                     "-ca.key -CAcreateserial -extfile " + base + ".ext -out " + out->cert.string());
}

}  // namespace nettest
