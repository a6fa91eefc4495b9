// Runs a check where file permissions hold. Root passes every permission check, so as root the
// check runs in a child process under the unprivileged uid/gid 65534; as anyone else it runs in
// place. The check returns "" when it holds, else what went wrong.
#pragma once

#include <functional>
#include <grp.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

inline std::string RunWherePermissionsHold(const std::function<std::string()>& check)
{
  if (geteuid() != 0)
    return check();
  int channel[2];
  if (pipe(channel) != 0)
    return "pipe failed";
  pid_t pid = fork();
  if (pid < 0)
    return "fork failed";
  if (pid == 0) {
    close(channel[0]);
    std::string result;
    if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)
      result = "cannot drop root";
    else
      result = check();
    if (write(channel[1], result.data(), result.size()) < 0)
      _exit(2);
    _exit(0);
  }
  close(channel[1]);
  std::string message;
  char buffer[512];
  for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;)
    message.append(buffer, static_cast<std::size_t>(got));
  close(channel[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "check process failed: " + message;
  return message;
}
