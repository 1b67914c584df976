-- The client's local database, created by the client when mms.db is missing.
-- Types: AutoNumber = INTEGER PRIMARY KEY AUTOINCREMENT, Long = INTEGER,
-- Yes/No = INTEGER 0/1, Date/Time = ISO-8601 text "yyyy-MM-dd HH:mm:ss",
-- Text and Memo = TEXT, Binary = BLOB, Number = REAL.
-- Every row of an account carries the account id in UID; "0" is the guest
-- account, whose rows are also the template copied for a new account.

CREATE TABLE People (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    UID TEXT,
    TID INTEGER DEFAULT 0,
    IsSelect INTEGER NOT NULL DEFAULT 0,
    PeopleName TEXT,
    Sex TEXT,
    PIDX TEXT,
    Born TEXT,
    sDate1 TEXT,
    sDate2 TEXT,
    sDate3 TEXT,
    isSendBorn INTEGER NOT NULL DEFAULT 0,
    isSend1 INTEGER NOT NULL DEFAULT 0,
    isSend2 INTEGER NOT NULL DEFAULT 0,
    isSend3 INTEGER NOT NULL DEFAULT 0,
    Phone1 TEXT,
    Company TEXT,
    CompanyDept TEXT,
    CompanyLevel TEXT,
    CompanyTel TEXT,
    CompanyFax TEXT,
    CompanyAddr TEXT,
    CompanyCat TEXT,
    HomeAddr TEXT,
    HomeTel TEXT,
    QQ TEXT,
    MSN TEXT,
    Email TEXT,
    sMemo TEXT,
    Cust1 TEXT,
    Cust2 TEXT,
    Cust3 TEXT,
    Cust4 REAL,
    Cust5 REAL,
    Cust6 REAL,
    Cust7 INTEGER NOT NULL DEFAULT 0,
    Cust8 INTEGER NOT NULL DEFAULT 0,
    Cust9 INTEGER NOT NULL DEFAULT 0,
    cust10 TEXT,
    Cust11 TEXT,
    Cust12 TEXT,
    Cust13 TEXT,
    Cust14 TEXT,
    Cust15 TEXT,
    Cust16 TEXT,
    Cust17 TEXT,
    Cust18 TEXT,
    Cust19 TEXT,
    Cust20 TEXT,
    SYSID INTEGER DEFAULT 0
);
CREATE INDEX IX_People_UID_TID ON People (UID, TID);
CREATE INDEX IX_People_UID_Phone1 ON People (UID, Phone1);
CREATE INDEX IX_People_UID_SYSID ON People (UID, SYSID);

CREATE TABLE PeopleCat (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    CatName TEXT,
    UPID INTEGER DEFAULT 0,
    UID TEXT,
    ImgIdx INTEGER DEFAULT 0,
    SYSID INTEGER DEFAULT 0
);
CREATE INDEX IX_PeopleCat_UID_UPID ON PeopleCat (UID, UPID);

-- Contacts with the name of their group; contacts whose group is gone are
-- still listed.
CREATE VIEW vPeople AS
    SELECT People.*, PeopleCat.CatName AS CatName
    FROM People LEFT JOIN PeopleCat ON PeopleCat.ID = People.TID;

CREATE TABLE Letter (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    TID INTEGER DEFAULT 0,
    UID TEXT,
    Content TEXT,
    IsSys INTEGER NOT NULL DEFAULT 0,
    SYSID INTEGER DEFAULT 0,
    IsSelect INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IX_Letter_TID ON Letter (TID);
CREATE INDEX IX_Letter_UID_SYSID ON Letter (UID, SYSID);

-- ID is not generated: every account owns a category -1, so it is unique
-- only together with UID.
CREATE TABLE LetterCat (
    ID INTEGER,
    CatName TEXT,
    UPID INTEGER DEFAULT 0,
    UID TEXT,
    IsSys INTEGER NOT NULL DEFAULT 0
);
CREATE UNIQUE INDEX UX_LetterCat_UID_ID ON LetterCat (UID, ID);

CREATE TABLE MMSLetter (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    UID TEXT,
    Title TEXT,
    Content BLOB,
    iLen INTEGER DEFAULT 0
);
CREATE INDEX IX_MMSLetter_UID ON MMSLetter (UID);

CREATE TABLE SMS (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    TID INTEGER DEFAULT 0,
    UID TEXT,
    PID INTEGER DEFAULT 0,
    IsSelect INTEGER NOT NULL DEFAULT 0,
    sFlag TEXT,
    PeopleName TEXT,
    PHONE1 TEXT,
    Content TEXT,
    SmsCnt INTEGER DEFAULT 0,
    SendTime TEXT,
    SenddTime TEXT,
    RevTime TEXT,
    IsAuto INTEGER NOT NULL DEFAULT 0,
    IsRead INTEGER NOT NULL DEFAULT 0,
    sMemo TEXT,
    sErr TEXT,
    ExtCode TEXT,
    LCNT INTEGER DEFAULT 0,
    SCNT INTEGER DEFAULT 0,
    FCNT INTEGER DEFAULT 0,
    SYSID INTEGER DEFAULT 0,
    -- The mark of a row being sent: its outcome is written only over it.
    SendKey TEXT
);
CREATE INDEX IX_SMS_UID_TID_SendTime ON SMS (UID, TID, SendTime);
-- A folder (and all folders) read a window at a time in key order.
CREATE INDEX IX_SMS_UID_TID_ID ON SMS (UID, TID, ID);
CREATE INDEX IX_SMS_UID_ID ON SMS (UID, ID);
-- The ticked rows of a folder, counted without reading the others.
CREATE INDEX IX_SMS_UID_TID_Ticked ON SMS (UID, TID, SendTime, IsSelect) WHERE IsSelect<>0;
CREATE INDEX IX_SMS_UID_SYSID ON SMS (UID, SYSID);
-- A received row keeps the server's id in SYSID: a reply fetched twice (its
-- marking on the server failed) is stored once.
CREATE UNIQUE INDEX UX_SMS_UID_SYSID ON SMS (UID, SYSID) WHERE SYSID > 0;

CREATE TABLE MMS (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    TID INTEGER DEFAULT 0,
    UID TEXT,
    PID INTEGER DEFAULT 0,
    IsSelect INTEGER NOT NULL DEFAULT 0,
    sFlag TEXT,
    PeopleName TEXT,
    PHONE1 TEXT,
    Title TEXT,
    Content BLOB,
    iLen INTEGER DEFAULT 0,
    SendTime TEXT,
    SenddTime TEXT,
    RevTime TEXT,
    IsAuto INTEGER NOT NULL DEFAULT 0,
    IsRead INTEGER NOT NULL DEFAULT 0,
    sMemo TEXT,
    sErr TEXT,
    ExtCode TEXT,
    LCNT INTEGER DEFAULT 0,
    SCNT INTEGER DEFAULT 0,
    FCNT INTEGER DEFAULT 0,
    SYSID INTEGER DEFAULT 0,
    SendKey TEXT
);
CREATE INDEX IX_MMS_UID_TID_SendTime ON MMS (UID, TID, SendTime);
-- A folder (and all folders) read a window at a time in key order.
CREATE INDEX IX_MMS_UID_TID_ID ON MMS (UID, TID, ID);
CREATE INDEX IX_MMS_UID_ID ON MMS (UID, ID);
-- The ticked rows of a folder, counted without reading the others.
CREATE INDEX IX_MMS_UID_TID_Ticked ON MMS (UID, TID, SendTime, IsSelect) WHERE IsSelect<>0;
CREATE INDEX IX_MMS_UID_SYSID ON MMS (UID, SYSID);
CREATE UNIQUE INDEX UX_MMS_UID_SYSID ON MMS (UID, SYSID) WHERE SYSID > 0;

CREATE TABLE SMSW (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    UID TEXT,
    PHONE1 TEXT,
    PID INTEGER DEFAULT 0,
    PeopleName TEXT,
    Content TEXT,
    sFlag TEXT,
    Status TEXT,
    CREATETIME TEXT DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now', 'localtime')),
    DELAYTIME TEXT,
    SENDTIME TEXT,
    IsSelect INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IX_SMSW_UID_CREATETIME ON SMSW (UID, CREATETIME);
CREATE INDEX IX_SMSW_sFlag ON SMSW (sFlag);

CREATE TABLE SMSGW (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    UID TEXT,
    PHONE1 TEXT,
    PID INTEGER DEFAULT 0,
    PeopleName TEXT,
    Content TEXT,
    SENDTIME TEXT,
    GETTIME TEXT,
    IsRead INTEGER NOT NULL DEFAULT 0,
    IsSelect INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IX_SMSGW_UID_GETTIME ON SMSGW (UID, GETTIME);

CREATE TABLE LeftPanel (
    ID INTEGER PRIMARY KEY,
    Caption TEXT,
    TplName TEXT,
    ImgIdx INTEGER DEFAULT 0,
    UPID INTEGER DEFAULT 0,
    Tag TEXT,
    OID INTEGER DEFAULT 0
);

CREATE TABLE FilterWord (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    UID TEXT,
    Word TEXT
);
CREATE INDEX IX_FilterWord_UID ON FilterWord (UID);

CREATE TABLE xFld (
    Fld TEXT PRIMARY KEY COLLATE NOCASE,
    Caption TEXT
);

CREATE TABLE xCust (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    TID INTEGER DEFAULT 1,
    FLD TEXT,
    Caption TEXT,
    sType TEXT,
    UID TEXT,
    Visible INTEGER NOT NULL DEFAULT 0,
    sList TEXT
);
CREATE INDEX IX_xCust_UID ON xCust (UID);

CREATE TABLE xSetting (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    UID TEXT,
    TID INTEGER DEFAULT 0,
    sValue TEXT
);
CREATE INDEX IX_xSetting_UID_TID ON xSetting (UID, TID);

CREATE TABLE xSet (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    UID TEXT,
    sName TEXT,
    sValue TEXT
);
CREATE INDEX IX_xSet_UID ON xSet (UID);

-- Navigation of the main window. Top-level rows with OID < 0 come before the
-- contact groups (the first of them holds the groups), rows with OID > 0
-- after them. Tag is handed to the list frame: the message folder (-1 = all
-- folders) or the phrase category. Images: 0-2 are the group images, 3-27
-- the nodes below.
INSERT INTO LeftPanel (ID, Caption, TplName, ImgIdx, UPID, Tag, OID) VALUES
    (1, '通讯录', 'TFramePeopleAll', 3, 0, '0', -10),
    (10, '短信', 'TFrameSMS', 4, 0, '-1', 10),
    (11, '草稿箱', 'TFrameSMS', 5, 10, '0', 11),
    (12, '发送成功', 'TFrameSMS', 6, 10, '2', 12),
    (13, '发送失败', 'TFrameSMS', 7, 10, '3', 13),
    (14, '收件箱', 'TFrameSMS', 8, 10, '4', 14),
    (20, '彩信', 'TFrameMMS', 9, 0, '-1', 20),
    (21, '草稿箱', 'TFrameMMS', 10, 20, '0', 21),
    (22, '发送成功', 'TFrameMMS', 11, 20, '2', 22),
    (23, '发送失败', 'TFrameMMS', 12, 20, '3', 23),
    (24, '收件箱', 'TFrameMMS', 13, 20, '4', 24),
    (30, '短语库', 'TFrameLetter', 14, 0, '-1', 30),
    (34, '服务器记录', '', 15, 0, '-1', 34),
    (35, '短信记录', 'TFrameSMSLOG', 16, 34, '-1', 35),
    (36, '彩信记录', 'TFrameMMSLOG', 17, 34, '-1', 36),
    (40, '短信报告', 'TFrameSMSLOG2', 23, 34, '-1', 40),
    (41, '彩信报告', 'TFrameMMSLOG2', 24, 34, '-1', 41),
    (42, '账户报表', '', 18, 0, '-1', 42),
    (43, '充值对账', 'TFrameMoney', 19, 42, '-1', 43),
    (44, '发送统计', 'TFrameLog', 20, 42, '-1', 44),
    (50, '短信猫', '', 21, 0, '-1', 50),
    (51, '短信猫发件箱', 'TFrameSMSW', 22, 50, '-1', 51),
    (52, '短信猫收件箱', 'TFrameSMSGW', 25, 50, '-1', 52);

-- Captions of the contact columns: grid headers and the personal fields
-- "<%caption%>" of message texts. "<%手机号码%>" is always the recipient's
-- number. ID, UID, TID and SYSID are bookkeeping and get no caption.
INSERT INTO xFld (Fld, Caption) VALUES
    ('IsSelect', '选择'),
    ('PeopleName', '姓名'),
    ('Sex', '性别'),
    ('PIDX', '身份证'),
    ('Born', '生日'),
    ('sDate1', '特殊日期一'),
    ('sDate2', '特殊日期二'),
    ('sDate3', '特殊日期三'),
    ('isSendBorn', '生日选为日期'),
    ('isSend1', '特殊日期一选为日期'),
    ('isSend2', '特殊日期二选为日期'),
    ('isSend3', '特殊日期三选为日期'),
    ('Phone1', '手机号码'),
    ('Company', '公司名称'),
    ('CompanyDept', '所在部门'),
    ('CompanyLevel', '公司职务'),
    ('CompanyTel', '公司电话'),
    ('CompanyFax', '公司传真'),
    ('CompanyAddr', '公司地址'),
    ('CompanyCat', '所属行业'),
    ('HomeAddr', '家庭住址'),
    ('HomeTel', '家庭电话'),
    ('QQ', 'QQ'),
    ('MSN', 'MSN'),
    ('Email', 'Email'),
    ('sMemo', '备注'),
    ('CatName', '所属分组');

-- Captions of the SMS and MMS list columns (PeopleName, Phone1 and sMemo
-- above serve them too). The data module adds missing ones to older files.
INSERT OR IGNORE INTO xFld (Fld, Caption) VALUES
    ('sFlag', '分类'),
    ('Title', '标题'),
    ('Content', '内容'),
    ('SmsCnt', '计费条数'),
    ('SendTime', '发送时间'),
    ('SenddTime', '发送定时'),
    ('RevTime', '接收时间'),
    ('IsRead', '已读'),
    ('ExtCode', '扩展号'),
    ('LCNT', '号码个数'),
    ('SCNT', '发送成功'),
    ('FCNT', '发送失败'),
    ('sErr', '错误信息'),
    ('iLen', '大小');

-- Custom-field definitions of the template account: a new account gets
-- copies with its own id (switched off until the user enables them).
INSERT INTO xCust (TID, FLD, Caption, sType, UID, Visible, sList) VALUES
    (1, 'Cust1', '自定义日期1', '日期', '0', 0, ''),
    (1, 'Cust2', '自定义日期2', '日期', '0', 0, ''),
    (1, 'Cust3', '自定义日期3', '日期', '0', 0, ''),
    (1, 'Cust4', '自定义数字1', '数字', '0', 0, ''),
    (1, 'Cust5', '自定义数字2', '数字', '0', 0, ''),
    (1, 'Cust6', '自定义数字3', '数字', '0', 0, ''),
    (1, 'Cust7', '自动发送短信1', '是/否', '0', 0, ''),
    (1, 'Cust8', '自动发送短信2', '是/否', '0', 0, ''),
    (1, 'Cust9', '自动发送短信3', '是/否', '0', 0, ''),
    (1, 'Cust10', '自定义文本', '文本', '0', 0, ''),
    (1, 'Cust11', '自定义列表', '下拉列表', '0', 0, ''),
    (1, 'Cust12', '自定义文本1', '文本', '0', 0, ''),
    (1, 'Cust13', '自定义文本2', '文本', '0', 0, ''),
    (1, 'Cust14', '自定义文本3', '文本', '0', 0, ''),
    (1, 'Cust15', '自定义文本4', '文本', '0', 0, ''),
    (1, 'Cust16', '自定义文本5', '文本', '0', 0, ''),
    (1, 'Cust17', '自定义文本6', '文本', '0', 0, ''),
    (1, 'Cust18', '自定义文本7', '文本', '0', 0, ''),
    (1, 'Cust19', '自定义文本8', '文本', '0', 0, ''),
    (1, 'Cust20', '自定义文本9', '文本', '0', 0, '');

-- Settings of the template account; a new account copies the names only.
INSERT INTO xSet (UID, sName, sValue) VALUES
    ('0', 'NoticeBackup', '0'),
    ('0', 'AutoRev', '0'),
    ('0', 'AutoRevTime', '10');

-- Industry list ("联系人-公司行业") of the template account; a new account
-- gets copies with its own id when its groups are made.
INSERT INTO xSetting (UID, TID, sValue) VALUES
    ('0', 0, '政府机关'),
    ('0', 0, '金融保险'),
    ('0', 0, '教育培训'),
    ('0', 0, '医疗卫生'),
    ('0', 0, '信息技术'),
    ('0', 0, '制造业'),
    ('0', 0, '批发零售'),
    ('0', 0, '房地产'),
    ('0', 0, '交通物流'),
    ('0', 0, '餐饮酒店'),
    ('0', 0, '其他');
